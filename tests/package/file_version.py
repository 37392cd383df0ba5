#!/usr/bin/env python3
"""Prints the file version in a program's fixed version record, found as the
updater finds it (the first 4-byte aligned record with signature 0xFEEF04BD,
structure version 1.0 and a flags mask within the defined bits), or "none".
The package tests read the programs with it independently of the launcher.

  file_version.py FILE
"""
import struct
import sys


def file_version(path):
    data = open(path, "rb").read()
    for at in range(0, len(data) - 52 + 1, 4):
        signature, struct_version = struct.unpack_from("<II", data, at)
        if signature != 0xFEEF04BD or struct_version != 0x00010000:
            continue
        if struct.unpack_from("<I", data, at + 24)[0] & ~0x3F:
            continue
        ms, ls = struct.unpack_from("<II", data, at + 8)
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return "none"


if __name__ == "__main__":
    print(file_version(sys.argv[1]))
