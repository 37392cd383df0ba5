#!/usr/bin/env python3
"""Leaves folders the package shares with others out of its file list.

CPack lists every parent folder of the packaged files, /opt among them. A
package that lists a folder owns it: removing the package then tries to remove
/opt and warns that it is not empty. /opt belongs to the system (base-files
makes it), so the package must list only /opt/kelvara and below.

  deb_shared_folders.py PACKAGE.deb FOLDER...    e.g. ./opt/

The entries are cut out of data.tar as they are, header blocks and all; every
other byte of the archive, the members' order and their time stamps stay, so
the same package gives the same result.
"""
import lzma
import sys

AR_MAGIC = b"!<arch>\n"
BLOCK = 512


def read_ar(data):
    """The members as (header, body) pairs; the header is the 60-byte record."""
    if not data.startswith(AR_MAGIC):
        sys.exit("deb_shared_folders: not a Debian package (no ar archive)")
    members, at = [], len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + 60]
        if len(header) != 60 or header[58:60] != b"`\n":
            sys.exit("deb_shared_folders: a damaged member header at byte %d" % at)
        size = int(header[48:58].decode("ascii").strip())
        members.append((header, data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return members


def write_ar(members):
    out = bytearray(AR_MAGIC)
    for header, body in members:
        size = str(len(body)).encode("ascii").ljust(10)
        out += header[:48] + size + header[58:60] + body
        if len(body) % 2:
            out += b"\n"
    return bytes(out)


def entry_size(header):
    field = header[124:136]
    if field[0] & 0x80:  # base-256, for sizes beyond the octal field
        return int.from_bytes(field[1:], "big")
    return int(field.rstrip(b"\0 ").decode("ascii") or "0", 8)


def without_folders(tar, folders):
    """The tar stream without the folder entries named; a GNU long-name or pax
    record goes with the entry it belongs to."""
    out, pending, at, dropped = bytearray(), bytearray(), 0, set()
    while at + BLOCK <= len(tar):
        header = tar[at:at + BLOCK]
        if header == bytes(BLOCK):  # the end: the zero blocks and the padding stay
            out += pending + tar[at:]
            return bytes(out), dropped
        size = entry_size(header)
        record = tar[at:at + BLOCK + (size + BLOCK - 1) // BLOCK * BLOCK]
        at += len(record)
        kind = header[156:157]
        if kind in (b"L", b"K", b"x"):  # belongs to the next entry
            pending += record
            continue
        name = header[0:100].split(b"\0", 1)[0]
        if pending[156:157] == b"L":  # the long name replaces the short one
            name = pending[BLOCK:BLOCK + entry_size(pending[:BLOCK])].split(b"\0", 1)[0]
        if kind == b"5" and name.rstrip(b"/") in folders:
            dropped.add(name.rstrip(b"/"))
        else:
            out += pending + record
        pending = bytearray()
    sys.exit("deb_shared_folders: data.tar ends without its end blocks")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.split("\n\n")[2].strip())
    path = sys.argv[1]
    folders = {("./" + f.strip("/").removeprefix("./")).encode() for f in sys.argv[2:]}
    with open(path, "rb") as f:
        members = read_ar(f.read())
    names = [header[:16].rstrip(b" ").rstrip(b"/") for header, _ in members]
    if b"data.tar.xz" not in names:
        sys.exit("deb_shared_folders: %s has no data.tar.xz (members: %s)" % (path, names))
    at = names.index(b"data.tar.xz")
    header, body = members[at]
    tar, dropped = without_folders(lzma.decompress(body), folders)
    if dropped != folders:
        missing = sorted(f.decode() for f in folders - dropped)
        sys.exit("deb_shared_folders: %s does not list %s" % (path, ", ".join(missing)))
    members[at] = (header, lzma.compress(tar, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64))
    with open(path, "wb") as f:
        f.write(write_ar(members))


if __name__ == "__main__":
    main()
