#!/usr/bin/env python3
"""Rewrites the file version in a program's fixed version record.

The demo installs an older client first, so that the updater has something to
update: set-file-version.py FILE 1.9.0.0
"""
import struct
import sys

SIGNATURE = 0xFEEF04BD


def main():
    path, version = sys.argv[1], sys.argv[2]
    parts = [int(p) for p in version.split(".")]
    if len(parts) != 4 or not all(0 <= p <= 0xFFFF for p in parts):
        sys.exit("set-file-version: the version needs four numbers from 0 to 65535")
    data = bytearray(open(path, "rb").read())
    for at in range(0, len(data) - 52 + 1, 4):
        signature, struct_version = struct.unpack_from("<II", data, at)
        mask = struct.unpack_from("<I", data, at + 24)[0]
        if signature == SIGNATURE and struct_version == 0x00010000 and mask & ~0x3F == 0:
            struct.pack_into("<II", data, at + 8, parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
            with open(path, "r+b") as f:
                f.write(data)
            return
    sys.exit("set-file-version: %s carries no version record" % path)


if __name__ == "__main__":
    main()
