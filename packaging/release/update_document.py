#!/usr/bin/env python3
"""Writes the update document ("clientlastupdate") of a release.

  update_document.py --version V --base-url URL [--remove NAMES]
                     [--package-folder DIR] [--package FILE] [--expires DATE]
                     --out FILE
  update_document.py --check --version V --base-url URL [--remove NAMES]
  update_document.py --renew FILE --expires DATE

The updater walks the root's children in order: the "version" element first,
so a client at V or newer is up to date; then one package list whose only
entry applies to every older client ("ver" 0.0.0.0) and points at
URL/update.zip, with the names to remove after the installation as its text.

--remove takes names relative to the installation folder, separated by ","
(a.dll,old/). --package-folder names the folder the package is made from: a
name to remove that the package installs is refused, because the updater
removes after unpacking and would delete the new file. --check only checks the
arguments.

The root names the product ("kelvara") and, with --expires, the last day
(UTC, YYYY-MM-DD) on which a keyed updater accepts the document; --package
gives the package entry the size and SHA-256 of the package file, which a
keyed updater compares with what it downloaded. The signature covers the
document's exact bytes, so --renew changes nothing in a written document but
the value of its "expires" attribute.

Any refusal is one line on stderr and exit status 2, with nothing written.
"""
import argparse
import datetime
import hashlib
import os
import re
import sys
import tempfile
import urllib.parse
from xml.etree import ElementTree as ET

PACKAGE_NAME = "update.zip"
PRODUCT = "kelvara"
# The updater skips a package list whose first entry has no text, so a
# release that removes nothing still names something harmless: the package
# itself, which the updater deletes last anyway.
NOTHING_TO_REMOVE = PACKAGE_NAME


class Refusal(Exception):
    pass


def check_version(text):
    parts = text.split(".")
    # No leading zeros: the text is also the Debian package's version.
    if len(parts) != 4 or not all(re.fullmatch(r"0|[1-9][0-9]{0,4}", p) and int(p) <= 0xFFFF
                                  for p in parts):
        raise Refusal("version %r: four numbers from 0 to 65535 separated by \".\" (2.0.1.0)" % text)
    return text


def package_url(base):
    split = urllib.parse.urlsplit(base)
    if split.scheme not in ("http", "https") or not split.netloc:
        raise Refusal("base URL %r: an http:// or https:// address with a host" % base)
    if split.query or split.fragment or any(c.isspace() for c in base):
        raise Refusal("base URL %r: no query, fragment or blanks; %s is appended to it" %
                      (base, PACKAGE_NAME))
    return base.rstrip("/") + "/" + PACKAGE_NAME


def name_parts(name):
    return [p for p in re.split(r"[/\\]", name) if p not in ("", ".")]


def removal_names(text, package_files):
    if not text.strip():
        return []
    names = []
    for raw in text.split(","):
        name = raw.strip()
        if not name:
            raise Refusal("--remove %r: an empty name (a doubled or trailing \",\")" % text)
        if any(ord(c) < 0x20 for c in name):
            raise Refusal("--remove: %r holds a control character" % name)
        if name[0] in "/\\" or re.match(r"[A-Za-z]:", name):
            raise Refusal("--remove: %r is not relative to the installation folder" % name)
        parts = name_parts(name)
        if ".." in parts:
            raise Refusal("--remove: %r has a \"..\" part; names stay inside the installation folder"
                          % name)
        if not parts:
            raise Refusal("--remove: %r names the installation folder itself" % name)
        for installed in package_files:
            if installed[:len(parts)] == parts:
                raise Refusal("--remove: %r would delete %s, which the package has just installed"
                              % (name, "/".join(installed)))
        names.append(name)
    return names


def files_below(folder):
    found = []
    for top, _, files in os.walk(folder):
        for f in files:
            found.append(name_parts(os.path.relpath(os.path.join(top, f), folder)))
    return found


def check_date(text):
    try:
        if re.fullmatch(r"[0-9]{4}-[0-9]{2}-[0-9]{2}", text):
            datetime.date.fromisoformat(text)
            return text
    except ValueError:
        pass
    raise Refusal("date %r: a day as YYYY-MM-DD (2027-03-13)" % text)


def package_facts(path):
    digest = hashlib.sha256()
    size = 0
    try:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
                size += len(block)
    except OSError as error:
        raise Refusal("--package %r: %s" % (path, error.strerror))
    return {"size": str(size), "sha256": digest.hexdigest()}


def document(version, url, names, expires=None, package=None):
    root = ET.Element("update", {"product": PRODUCT})
    if expires:
        root.set("expires", expires)
    ET.SubElement(root, "version").text = version
    packages = ET.SubElement(root, "packages")
    entry = ET.SubElement(packages, "package", {"ver": "0.0.0.0", "download": url, **(package or {})})
    entry.text = ",".join(names) or NOTHING_TO_REMOVE
    ET.indent(root)
    return b'<?xml version="1.0" encoding="utf-8"?>\n' + ET.tostring(root, encoding="utf-8") + b"\n"


# The root's start tag, up to and including the expires value; the document
# is one that this script wrote, so the attribute is spelt as written above.
ROOT_EXPIRES = re.compile(rb'(<update\b[^<>]*?\sexpires=")([0-9]{4}-[0-9]{2}-[0-9]{2})(")')


def renewed(path, expires):
    try:
        data = open(path, "rb").read()
    except OSError as error:
        raise Refusal("%s: %s" % (path, error.strerror))
    try:
        root = ET.fromstring(data)
    except ET.ParseError as error:
        raise Refusal("%s is not a well-formed document (%s)" % (path, error))
    if root.tag != "update" or root.get("product") != PRODUCT or root.get("expires") is None:
        raise Refusal("%s is not a signed update document of %s (no product and expires on its root)"
                      % (path, PRODUCT))
    found = ROOT_EXPIRES.findall(data)
    if len(found) != 1:
        raise Refusal("%s: the root's expires attribute is not written as this script writes it"
                      % path)
    data = ROOT_EXPIRES.sub(lambda m: m.group(1) + expires.encode() + m.group(3), data, count=1)
    if ET.fromstring(data).get("expires") != expires:
        raise Refusal("%s: the expires attribute could not be rewritten in place" % path)
    return data


def write_atomically(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".clientlastupdate.")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def main():
    parser = argparse.ArgumentParser(description="Writes the update document of a release.")
    parser.add_argument("--version")
    parser.add_argument("--base-url")
    parser.add_argument("--remove", default="")
    parser.add_argument("--package-folder")
    parser.add_argument("--package")
    parser.add_argument("--expires")
    parser.add_argument("--out")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--renew", metavar="FILE")
    args = parser.parse_args()
    if args.renew:
        try:
            if not args.expires:
                raise Refusal("--renew needs --expires")
            data = renewed(args.renew, check_date(args.expires))
        except Refusal as refusal:
            print("update_document: %s" % refusal, file=sys.stderr)
            sys.exit(2)
        write_atomically(args.renew, data)
        return
    if args.version is None or args.base_url is None:
        parser.error("--version and --base-url are needed")
    try:
        if args.expires:
            check_date(args.expires)
        package = package_facts(args.package) if args.package else None
        if not args.check and not args.out:
            raise Refusal("--out is needed")
        if args.package_folder and not os.path.isdir(args.package_folder):
            raise Refusal("--package-folder %r is not a folder" % args.package_folder)
        version = check_version(args.version)
        url = package_url(args.base_url)
        installed = files_below(args.package_folder) if args.package_folder else []
        names = removal_names(args.remove, installed)
    except Refusal as refusal:
        print("update_document: %s" % refusal, file=sys.stderr)
        sys.exit(2)
    if not args.check:
        write_atomically(args.out, document(version, url, names, args.expires, package))


if __name__ == "__main__":
    main()
