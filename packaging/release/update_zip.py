#!/usr/bin/env python3
"""Makes update.zip, the package the updater unpacks over a user's
installation folder, from the folder of installed programs:

  update_zip.py FOLDER OUT

Every file below FOLDER becomes an entry with its path relative to FOLDER, in
sorted order, deflated, with its Unix permission bits (the updater gives a new
file the entry's bits, so the programs arrive executable). Folders are not
stored: the updater creates them for the files in them. Links and other
special files are refused, as the updater would refuse them.
"""
import os
import stat
import sys
import zipfile


def entries(folder):
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(top, name)
            mode = os.lstat(path).st_mode
            if not stat.S_ISREG(mode):
                sys.exit("update_zip: %s is not a regular file" % path)
            yield path, os.path.relpath(path, folder)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: update_zip.py FOLDER OUT")
    folder, out = sys.argv[1], sys.argv[2]
    if not os.path.isdir(folder):
        sys.exit("update_zip: %s is not a folder" % folder)
    found = list(entries(folder))
    if not found:
        sys.exit("update_zip: %s holds no files" % folder)
    temp = out + ".part"
    with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for path, name in found:
            # from_file records the Unix mode (create_system 3) and the time.
            z.write(path, name)
    os.replace(temp, out)


if __name__ == "__main__":
    main()
