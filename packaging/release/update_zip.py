#!/usr/bin/env python3
"""Makes update.zip, the package the updater unpacks over a user's
installation folder, from the folder of installed programs:

  update_zip.py FOLDER OUT

Every file below FOLDER becomes an entry with its path relative to FOLDER, in
sorted order, deflated, with its Unix permission bits (the updater gives a new
file the entry's bits, so the programs arrive executable). Folders are not
stored: the updater creates them for the files in them. Links and other
special files are refused, as the updater would refuse them.

The bytes depend on the files' contents and permission bits only: every
entry carries the time of SOURCE_DATE_EPOCH (the release's changelog entry),
or 1980-01-01 without it.
"""
import os
import stat
import sys
import time
import zipfile

ZIP_EPOCH = (1980, 1, 1, 0, 0, 0)


def entry_time():
    text = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not text:
        return ZIP_EPOCH
    if not text.isdigit():
        sys.exit("update_zip: SOURCE_DATE_EPOCH %r is not a number of seconds" % text)
    return max(ZIP_EPOCH, time.gmtime(int(text))[:6])


def entries(folder):
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(top, name)
            mode = os.lstat(path).st_mode
            if not stat.S_ISREG(mode):
                sys.exit("update_zip: %s is not a regular file" % path)
            yield path, os.path.relpath(path, folder), stat.S_IMODE(mode)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: update_zip.py FOLDER OUT")
    folder, out = sys.argv[1], sys.argv[2]
    if not os.path.isdir(folder):
        sys.exit("update_zip: %s is not a folder" % folder)
    found = list(entries(folder))
    if not found:
        sys.exit("update_zip: %s holds no files" % folder)
    stamp = entry_time()
    temp = out + ".part"
    with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for path, name, mode in found:
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # Unix, so that the updater reads the mode
            info.external_attr = (stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    os.replace(temp, out)


if __name__ == "__main__":
    main()
