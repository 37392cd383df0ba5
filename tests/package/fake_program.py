#!/usr/bin/env python3
"""Writes a stand-in program for the launcher tests: a shell script that
appends one line (its folder, its working folder, its arguments and the
packaged programs' folder the launcher names) to the file
named by $KV_FAKE_LOG, followed by a fixed version record, as the client
carries one, at a 4-byte aligned offset.

  fake_program.py PATH VERSION [--unaligned | --no-record]

--unaligned puts the record one byte off the alignment (the updater's reader
does not see it there); --no-record leaves it out.
"""
import struct
import sys

SCRIPT = b"""#!/bin/sh
printf '%s|%s|%s|%s\\n' "${0%/*}" "$PWD" "$*" "${KELVARA_PACKAGED_DIR:-}" >> "$KV_FAKE_LOG"
exit 0
"""


def record(version):
    major, minor, release, build = (int(p) for p in version.split("."))
    ms, ls = major << 16 | minor, release << 16 | build
    return struct.pack("<13I", 0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 1, 0, 0, 0)


def main():
    path, version = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else ""
    data = bytearray(SCRIPT)
    # A decoy first: the signature alone, as it stands in code, is no record.
    data += b"\0" * (-len(data) % 4) + struct.pack("<II", 0xFEEF04BD, 0x12345678)
    if mode != "--no-record":
        data += b"\0" * (-len(data) % 4 + (1 if mode == "--unaligned" else 0))
        data += record(version)
    data += b"\0" * 64  # the record is never a program's last bytes
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
