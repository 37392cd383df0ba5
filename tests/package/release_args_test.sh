#!/usr/bin/env bash
# scripts/release refuses bad arguments before it builds anything, with a
# message that names the problem, and leaves the output folder as it was and
# writes no key: releases, resign and keygen, each row one refusal.
#   release_args_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "${1:?source folder}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
keys=$source_dir/tests/keys
out=$scratch/dist
mkdir -p "$out/update" "$scratch/signed" "$scratch/keygen"
echo earlier >"$out/update/clientlastupdate"
echo mine >"$out/notes.txt"

# Secret keys that are not usable: one damaged, one behind a passphrase (the
# rounds field set, as `signify -G` without -n writes it).
python3 - "$keys/demo.sec" "$scratch" <<'EOF'
import base64, sys
lines = open(sys.argv[1], "rb").read().split(b"\n")
raw = bytearray(base64.b64decode(lines[1]))
for name, at, value in (("damaged.sec", 100, raw[100] ^ 1), ("passphrase.sec", 7, 42)):
    copy = bytearray(raw)
    copy[at] = value
    open("%s/%s" % (sys.argv[2], name), "wb").write(lines[0] + b"\n" + base64.b64encode(copy) + b"\n")
EOF
# A signed document to renew, and names for keygen: an existing key, and a
# folder outside the repository that is a link into it.
printf '<update product="kelvara" expires="2020-01-01"/>\n' >"$scratch/signed/clientlastupdate"
signify-openbsd -S -s "$keys/demo.sec" -m "$scratch/signed/clientlastupdate" -x "$scratch/signed/clientlastupdate.sig"
echo earlier >"$scratch/keygen/existing.pub"
ln -s "$source_dir/tests/package" "$scratch/into-repo"
# A copy of the release's scripts whose changelog's latest entry is old.
old=$scratch/old-tree
mkdir -p "$old/scripts" "$old/packaging/release"
cp "$source_dir/scripts/release" "$old/scripts/"
cp "$source_dir"/packaging/release/*.py "$old/packaging/release/"
printf 'kelvara (1.0.0.0) stable; urgency=medium\n\n  * Old.\n\n -- K <k@kelvara.invalid>  Mon, 02 Mar 2020 10:00:00 +0000\n' \
  >"$old/packaging/changelog"

state() {
  (cd "$out" && find . -type f -exec md5sum {} + | sort)
  (cd "$scratch" && find signed keygen -type f -exec md5sum {} + | sort)
  find -L "$source_dir/tests" "$scratch" -name '*.sec' -newer "$scratch/old-tree/packaging/changelog" 2>/dev/null
}
before=$(state)

signed="--sign-key @keys@/demo.sec --update-keys @keys@/demo.pub,@keys@/backup.pub"
while IFS='|' read -r args message; do
  [ -n "$args" ] || continue
  script=$source_dir/scripts/release
  if [[ $args == "@old@ "* ]]; then
    script=$old/scripts/release args=${args#@old@ }
  fi
  args=${args//@signed@/$signed}
  args=${args//@keys@/$keys}
  args=${args//@scratch@/$scratch}
  args=${args//@source@/$source_dir}
  message=${message//@home@/$HOME}
  if [[ $args != keygen* && $args != resign* ]]; then
    args="--out $out $args"
  fi
  # shellcheck disable=SC2086 # the arguments of the row, split on purpose
  said=$("$script" $args </dev/null 2>&1)
  status=$?
  if [ $status -ne 2 ] || [[ $said != *"$message"* ]]; then
    echo "FAIL [$args]: status $status, said: $said"
    failures=$((failures + 1))
  fi
done <<'EOF'
--base-url http://h/|the version is missing
2.0.1.0|--base-url is missing
2.0.1.0 2.0.1.1 --base-url http://h/|one version only
2.0.1 --base-url http://h/|four numbers from 0 to 65535
2.0.1.65536 --base-url http://h/|four numbers from 0 to 65535
02.0.1.0 --base-url http://h/|four numbers from 0 to 65535
2.0.1.0 --base-url ftp://h/|an http:// or https:// address
2.0.1.0 --base-url http://h/?v=1|no query
2.0.1.0 --base-url http://h/ --remove a.dll,,b.dll|an empty name
2.0.1.0 --base-url http://h/ --remove /etc/passwd|not relative
2.0.1.0 --base-url http://h/ --remove old/../../x|".." part
2.0.1.0 --base-url http://h/ --remove ./|the installation folder itself
2.0.1.0 --base-url http://h/ --update-host h/x|--update-host
2.0.1.0 --base-url http://h/ --update-host h:port|--update-host
2.0.1.0 --base-url http://h/ --sign|unknown option --sign
2.0.1.0 --base-url http://h/ @signed@ --remove|--remove needs a value

2.0.1.0 --base-url http://user@h/ @signed@|the update host cannot be taken from --base-url
2.0.1.0 --base-url http://[::1]:8080/ @signed@|the update host cannot be taken from --base-url
2.0.1.0 --base-url http://update.kelvara.invalid/ @signed@|can never be reached
2.0.1.0 --base-url http://h/ --update-host update.kelvara.invalid @signed@|can never be reached

2.0.1.0 --base-url http://h/ --update-keys @keys@/demo.pub|--sign-key is missing
2.0.1.0 --base-url http://h/ --sign-key @keys@/demo.sec|--update-keys is missing
2.0.1.0 --base-url http://h/ --sign-key @keys@/demo.sec --update-keys @keys@/demo.pub,,@keys@/backup.pub|an empty name
2.0.1.0 --base-url http://h/ --sign-key @keys@/demo.sec --update-keys @scratch@/none.pub|no readable key file
2.0.1.0 --base-url http://h/ --sign-key @keys@/demo.sec --update-keys @keys@/demo.pub,~/no-such-key.pub|no readable key file @home@/no-such-key.pub
2.0.1.0 --base-url http://h/ --sign-key @keys@/demo.sec --update-keys @keys@/demo.sec|is a secret key
2.0.1.0 --base-url http://h/ --sign-key @keys@/demo.sec --update-keys @keys@/fixture.txt|not a signify key file
2.0.1.0 --base-url http://h/ --sign-key @scratch@/none.sec --update-keys @keys@/demo.pub|no readable key file there
2.0.1.0 --base-url http://h/ --sign-key @keys@/demo.pub --update-keys @keys@/demo.pub|is a public key
2.0.1.0 --base-url http://h/ --sign-key @scratch@/damaged.sec --update-keys @keys@/demo.pub|damaged
2.0.1.0 --base-url http://h/ --sign-key @scratch@/passphrase.sec --update-keys @keys@/demo.pub|passphrase
2.0.1.0 --base-url http://h/ --sign-key - --update-keys @keys@/demo.pub|nothing came on standard input
2.0.1.0 --base-url http://h/ --sign-key @keys@/foreign.sec --update-keys @keys@/demo.pub,@keys@/backup.pub|not the secret half of any of the update keys

2.0.1.0 --base-url http://h/ @signed@ --expires-days 0|a whole number of days
2.0.1.0 --base-url http://h/ @signed@ --expires-days 3651|a whole number of days
2.0.1.0 --base-url http://h/ @signed@ --expires-days 9x|a whole number of days
@old@ 2.0.1.0 --base-url http://h/ @signed@|would have expired on 2020-05-31
@old@ 2.0.1.0 --base-url http://h/ @signed@ --expires-days 30|scripts/release resign

resign|the document is missing
resign @scratch@/none @signed@|there is no document
resign @scratch@/dist/update/clientlastupdate @signed@|resign renews signed documents only
resign @scratch@/signed/clientlastupdate --update-keys @keys@/demo.pub|--sign-key is missing
resign @scratch@/signed/clientlastupdate --sign-key @keys@/demo.sec|--update-keys is missing
resign @scratch@/signed/clientlastupdate --sign-key @keys@/foreign.sec --update-keys @keys@/demo.pub|not the secret half
resign @scratch@/signed/clientlastupdate @signed@ --expires-days 0|a whole number of days
resign @scratch@/signed/clientlastupdate @signed@ --update-host h|unknown option --update-host
resign @scratch@/signed/clientlastupdate @scratch@/signed/clientlastupdate @signed@|one DOCUMENT

keygen|keygen takes one NAME
keygen @scratch@/keygen/a @scratch@/keygen/b|keygen takes one NAME
keygen --force|unknown option --force
keygen @source@/release-key|inside the repository
keygen @scratch@/into-repo/../release-key|inside the repository
keygen @scratch@/into-repo/release-key|inside the repository
keygen @scratch@/keygen/existing|exists; keys are never overwritten
keygen @scratch@/keygen/release.sec|without .sec or .pub
keygen @scratch@/no-folder/release|there is no folder
EOF
[ "$(state)" = "$before" ] || {
  echo "FAIL: the output folder, the signed document or the keys changed"
  failures=$((failures + 1))
}
if ((failures)); then
  echo "release_args_test: $failures failure(s)"
  exit 1
fi
echo "release_args_test: every bad argument was refused"
