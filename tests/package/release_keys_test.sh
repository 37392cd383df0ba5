#!/usr/bin/env bash
# The publisher's key work with scripts/release, on a copy of a release made
# by scripts/release (signed with tests/keys/demo.sec, keyed with demo.pub
# and backup.pub):
#   keygen  a key pair the stock signify reads both ways, the secret half
#           readable by its owner only; never over an existing key
#   resign  a renewed expiry and nothing else changed in the document, a new
#           signature the stock signify verifies, SHA256SUMS following; the
#           backup key takes over (rotation); a document whose signature does
#           not hold with the update keys is refused and left alone
#   release_keys_test.sh SOURCE_DIR RELEASE_FOLDER KELVARA_SIGN
set -uo pipefail
source_dir=$1 release=$2 signer=$3
keys=$source_dir/tests/keys
release_cmd=$source_dir/scripts/release
. "$source_dir/tests/package/checks.sh"
command -v signify-openbsd >/dev/null || {
  echo "FAIL: signify-openbsd is missing (scripts/setup installs it)"
  exit 1
}

echo "release_keys: keygen"
mkdir "$scratch/keys"
"$release_cmd" keygen "$scratch/keys/release" >"$scratch/keygen.log" 2>&1 ||
  fail "keygen failed: $(cat "$scratch/keygen.log")"
[ "$(stat -c %a "$scratch/keys/release.sec" 2>/dev/null)" = 600 ] || fail "release.sec is not mode 600"
echo "a document" >"$scratch/text"
cp "$scratch/text" "$scratch/stock"
if ! { signify-openbsd -S -s "$scratch/keys/release.sec" -m "$scratch/stock" -x "$scratch/stock.sig" &&
  "$signer" verify "$scratch/keys/release.pub" "$scratch/stock" >/dev/null; }; then
  fail "kelvara-sign does not verify with release.pub what the stock signify signed with release.sec"
fi
if ! { "$signer" sign "$scratch/keys/release.sec" "$scratch/text" &&
  signify-openbsd -V -q -p "$scratch/keys/release.pub" -x "$scratch/text.sig" -m "$scratch/text"; }; then
  fail "the stock signify does not verify with release.pub what kelvara-sign signed with release.sec"
fi
keys_before=$(md5sum "$scratch"/keys/*)
"$release_cmd" keygen "$scratch/keys/release" >/dev/null 2>&1 && fail "keygen wrote over an existing key"
[ "$(md5sum "$scratch"/keys/*)" = "$keys_before" ] || fail "a refused keygen changed the keys"

echo "release_keys: resign"
dist=$scratch/dist
cp -r "$release" "$dist"
document=$dist/update/clientlastupdate
cp "$document" "$scratch/published"
resign() { # KEY LIST DAYS [DOCUMENT]: the secret key comes on standard input
  "$release_cmd" resign "${4:-$document}" --sign-key - --update-keys "$2" --expires-days "$3" <"$1"
}
both=$keys/demo.pub,$keys/backup.pub
day_before=$(date -u -d '+30 days' +%F)
resign "$keys/demo.sec" "$both" 30 >"$scratch/resign.log" 2>&1 || fail "resign failed: $(cat "$scratch/resign.log")"
day_after=$(date -u -d '+30 days' +%F)
# Only the value of expires changed, to today + 30 days.
python3 - "$scratch/published" "$document" "$day_before" "$day_after" <<'EOF' || fail "the renewed document"
import re, sys
old, new = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
found = re.search(rb' expires="([0-9-]+)"', new).group(1).decode()
if found not in sys.argv[3:]:
    sys.exit("expires is %s, not %s" % (found, sys.argv[3]))
if re.sub(rb' expires="[0-9-]+"', b' expires="%s"' % found.encode(), old, count=1) != new:
    sys.exit("more than expires changed")
EOF
signify-openbsd -V -q -p "$keys/demo.pub" -x "$document.sig" -m "$document" ||
  fail "the stock signify does not verify the renewed signature"
"$signer" check --key "$keys/demo.pub" --document "$document" --package "$dist/update/update.zip" >/dev/null ||
  fail "the renewed document fails kelvara-sign check"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not follow the renewed files"
[ "$(wc -l <"$dist/SHA256SUMS")" = 4 ] || fail "SHA256SUMS no longer lists four files"
for file in update/update.zip "$(cd "$release" && ls kelvara_*.deb)"; do
  cmp -s "$release/$file" "$dist/$file" || fail "resign changed $file"
done

# Rotation: the backup key signs; updaters keyed with both accept it.
resign "$keys/backup.sec" "$both" 60 >/dev/null 2>&1 || fail "resign with the backup key failed"
signify-openbsd -V -q -p "$keys/backup.pub" -x "$document.sig" -m "$document" ||
  fail "the document is not signed with the backup key"

# Refused and left alone: a signature that holds with none of the update
# keys (signed by backup, demo only given), and a document changed after
# signing.
cp "$document" "$scratch/kept" && cp "$document.sig" "$scratch/kept.sig"
said=$(resign "$keys/demo.sec" "$keys/demo.pub" 30 2>&1) && fail "resign renewed a document signed with a key not given"
[[ $said == *"holds with none of --update-keys"* ]] || fail "resign said: $said"
sed -i 's|update.zip"|update.zip?x"|' "$document"
cp "$document" "$scratch/tampered"
said=$(resign "$keys/backup.sec" "$both" 30 2>&1) && fail "resign renewed a document changed after signing"
[[ $said == *"holds with none of --update-keys"* ]] || fail "resign said: $said"
if ! cmp -s "$document" "$scratch/tampered" || ! cmp -s "$document.sig" "$scratch/kept.sig"; then
  fail "a refused resign changed the document or its signature"
fi
[ -z "$(find "$dist" -name '.*')" ] || fail "resign left temporary files: $(find "$dist" -name '.*')"

if ((failures)); then
  echo "release_keys_test: $failures failure(s)"
  exit 1
fi
echo "release_keys_test: keygen and resign work as designed"
