#!/usr/bin/env python3
"""Checks the signing keys of a release before anything is built, so that a
wrong file costs seconds, not a build.

  keys.py public FILE...            each FILE is a signify public key
  keys.py secret --public FILE...   the secret key on standard input is an
                                    unencrypted signify secret key, intact,
                                    and the secret half of one of the FILEs

Key files are two lines: "untrusted comment: ..." and base64 of
  public:  "Ed" + key number (8) + Ed25519 public key (32)
  secret:  "Ed" "BK" + rounds (4, big-endian) + salt (16) + checksum (8)
           + key number (8) + Ed25519 secret key (64: seed, public key)
where the checksum is the first 8 bytes of the SHA-512 of the secret key and
rounds 0 means the key is stored unencrypted. Any refusal is one line on
stderr and exit status 2.
"""
import base64
import binascii
import hashlib
import sys

COMMENT = b"untrusted comment: "


class Refusal(Exception):
    pass


def key_bytes(data, what):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if len(lines) != 2 or not lines[0].startswith(COMMENT):
        raise Refusal("%s is not a signify key file (an \"untrusted comment:\" line, then one "
                      "line of base64)" % what)
    try:
        return base64.b64decode(lines[1], validate=True)
    except binascii.Error:
        raise Refusal("%s: its second line is not base64" % what)


def public_key(path):
    try:
        data = open(path, "rb").read()
    except OSError as error:
        raise Refusal("public key %s: %s" % (path, error.strerror))
    raw = key_bytes(data, "public key %s" % path)
    if len(raw) == 104 and raw[:4] == b"EdBK":
        raise Refusal("%s is a secret key; the updater is given public keys (.pub)" % path)
    if len(raw) != 42 or raw[:2] != b"Ed":
        raise Refusal("%s is not a signify Ed25519 public key" % path)
    return raw[2:10], raw[10:]


def secret_key(data):
    if not data.strip():
        raise Refusal("no secret key was given (the key file is empty, or nothing came on "
                      "standard input)")
    raw = key_bytes(data, "the secret key")
    if len(raw) == 42 and raw[:2] == b"Ed":
        raise Refusal("the secret key is a public key (.pub); sign with the .sec file")
    if len(raw) != 104 or raw[:4] != b"EdBK":
        raise Refusal("the secret key is not a signify Ed25519 secret key")
    rounds = int.from_bytes(raw[4:8], "big")
    if rounds:
        raise Refusal("the secret key is protected by a passphrase; the release signs with an "
                      "unencrypted key (signify -G -n)")
    keynum, secret = raw[32:40], raw[40:104]
    if hashlib.sha512(secret).digest()[:8] != raw[24:32]:
        raise Refusal("the secret key is damaged (its checksum does not match)")
    return keynum, secret[32:]


def main():
    args = sys.argv[1:]
    try:
        if args[:1] == ["public"] and len(args) > 1:
            for path in args[1:]:
                public_key(path)
        elif args[:2] == ["secret", "--public"] and len(args) > 2:
            keynum, public = secret_key(sys.stdin.buffer.read())
            if (keynum, public) not in [public_key(path) for path in args[2:]]:
                raise Refusal("the secret key (key number %s) is not the secret half of any of "
                              "the update keys (%s): updaters built with them would refuse the "
                              "signature" % (keynum.hex(), ", ".join(args[2:])))
        else:
            sys.exit("usage: keys.py public FILE... | keys.py secret --public FILE...")
    except Refusal as refusal:
        print("keys: %s" % refusal, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
