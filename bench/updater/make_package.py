#!/usr/bin/env python3
"""Writes a ZIP package of about SIZE_MB megabytes in COUNT files across nested
folders: a mix of deflated text-like files and stored incompressible ones, as
an application update would hold. Usage: make_package.py OUT.zip SIZE_MB COUNT"""
import os
import random
import sys
import zipfile

out, size_mb, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
per_file = size_mb * 1024 * 1024 // count
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
noise = os.urandom(per_file * 2)
with zipfile.ZipFile(out, "w") as z:
    for i in range(count):
        name = "app/part%02d/sub%02d/file%05d.%s" % (i % 17, i % 23, i, "bin" if i % 3 == 0 else "txt")
        if i % 3 == 0:
            start = rng.randrange(per_file)
            z.writestr(zipfile.ZipInfo(name), noise[start:start + per_file], zipfile.ZIP_STORED)
        else:
            text = bytearray()
            while len(text) < per_file:
                text += rng.choice(words) + b" "
            z.writestr(name, bytes(text[:per_file]), zipfile.ZIP_DEFLATED)
