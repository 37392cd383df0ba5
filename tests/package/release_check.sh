#!/usr/bin/env bash
# What a release holds and what Debian's and freedesktop's checkers say of it:
# the checksums, the signed update document (checked by the stock signify and
# by the keyed updater's code), the update host and the keys in the packaged
# updater, the package's fields and files, the time stamps (the changelog's),
# the version stamped into the packaged client, update.zip against the
# packaged programs, the desktop entry, the icons, the AppStream metadata and
# lintian (no errors).
#   release_check.sh SOURCE_DIR RELEASE_FOLDER VERSION UPDATE_HOST KELVARA_SIGN
# The release is signed with tests/keys/demo.sec, its updater keyed with
# demo.pub and backup.pub.
set -uo pipefail
source_dir=$1 dist=$2 version=$3 update_host=$4 signer=$5
deb=$dist/kelvara_${version}_amd64.deb
. "$source_dir/tests/package/checks.sh"
app=com.moravin.kelvara
keys=$source_dir/tests/keys
document=$dist/update/clientlastupdate
zip=$dist/update/update.zip
export TZ=UTC # listings show times in UTC

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')" = \
  "kelvara_${version}_amd64.deb update/clientlastupdate update/clientlastupdate.sig update/update.zip " ] ||
  fail "SHA256SUMS lists: $(awk '{print $2}' "$dist/SHA256SUMS" | tr '\n' ' ')"

# The signature, in the stock tool's format, and the keyed updater's checks:
# they hold with the release's keys and fail with a key the updater lacks.
command -v signify-openbsd >/dev/null || fail "signify-openbsd is missing (scripts/setup installs it)"
signify-openbsd -V -q -p "$keys/demo.pub" -x "$document.sig" -m "$document" ||
  fail "the stock signify does not verify the document's signature with demo.pub"
said=$("$signer" check --key "$keys/demo.pub" --key "$keys/backup.pub" --document "$document" \
  --package "$zip" 2>&1) || fail "kelvara-sign check refuses the release: $said"
"$signer" check --key "$keys/foreign.pub" --document "$document" --package "$zip" 2>/dev/null &&
  fail "kelvara-sign check accepts the release with a key it was not signed with"

# The document's new attributes, each against its own source: the expiry is
# the changelog entry's day + 90 days, the package's facts those of update.zip.
changelog_time=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Timestamp)
changelog_day=$(date -u -d "@$changelog_time" +%F)
python3 - "$document" "$(date -u -d "$changelog_day +90 days" +%F)" "$(stat -c %s "$zip")" \
  "$(sha256sum <"$zip" | cut -d' ' -f1)" <<'EOF' || fail "the document's attributes"
import sys
from xml.etree import ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
package = root.find("packages/package")
found = (root.get("product"), root.get("expires"), package.get("size"), package.get("sha256"))
wanted = ("kelvara", sys.argv[2], sys.argv[3], sys.argv[4])
if found != wanted:
    sys.exit("product, expires, size, sha256: %s, not %s" % (found, wanted))
EOF

# Fields: the version, and dependencies computed from the binaries.
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = \
  "Package: kelvara Version: $version Architecture: amd64 " ] ||
  fail "fields: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')"
# The history window opens files through xdg-open where no portal runs.
[[ "$(dpkg-deb -f "$deb" Recommends)" == *xdg-utils* ]] ||
  fail "Recommends lacks xdg-utils: $(dpkg-deb -f "$deb" Recommends)"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libqt6widgets6 libqt6webenginewidgets6 libqt6webenginecore6-bin libcurl4 libarchive13 libpugixml1v5; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
    fail "Depends lacks $needed: $depends"
done

# The files, by path.
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
expected=(opt/kelvara/kelvara opt/kelvara/updater usr/bin/kelvara
  "usr/share/applications/$app.desktop" "usr/share/metainfo/$app.metainfo.xml"
  usr/share/doc/kelvara/copyright usr/share/doc/kelvara/changelog.gz
  usr/share/man/man1/kelvara.1.gz usr/share/lintian/overrides/kelvara)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
[ "$(cd "$root" && find . -type f | sed 's|^\./||' | sort)" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "the package's files differ: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
for program in opt/kelvara/kelvara opt/kelvara/updater usr/bin/kelvara; do
  [ "$(stat -c %a "$root/$program")" = 755 ] || fail "$program is not mode 755"
done
# The folders it owns: /opt/kelvara, never /opt itself, which belongs to the
# system (a package that lists it tries to remove it and warns when it goes).
folders=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ {print $6}')
grep -qx './opt/kelvara/' <<<"$folders" || fail "the package does not list ./opt/kelvara/"
! grep -qx './opt/' <<<"$folders" || fail "the package lists ./opt/, so it owns /opt"

# The packaged updater asks the release's update host and trusts exactly the
# release's keys.
strings -a "$root/opt/kelvara/updater" >"$scratch/updater.strings"
grep -Fqx "http://$update_host/clientlastupdate" "$scratch/updater.strings" ||
  fail "the packaged updater does not hold the address http://$update_host/clientlastupdate"
for key in demo backup foreign; do
  if grep -Fqx "$(sed -n 2p "$keys/$key.pub")" "$scratch/updater.strings"; then
    [ $key != foreign ] || fail "the packaged updater holds the foreign key"
  else
    [ $key = foreign ] || fail "the packaged updater lacks the key $key.pub"
  fi
done

# Every time stamp is the changelog entry's: the package's members and files
# and the zip's entries.
stamp=$(date -u -d "@$changelog_time" '+%Y-%m-%d %H:%M')
other=$(dpkg-deb -c "$deb" | awk -v t="$stamp" '$4 " " $5 != t')
[ -z "$other" ] || fail "package files not stamped $stamp: $other"
[ "$(ar tv "$deb" | awk '{print $4, $5, $6, $7}' | sort -u)" = "$(date -u -d "@$changelog_time" '+%b %-d %H:%M %Y')" ] ||
  fail "package members not stamped $stamp: $(ar tv "$deb")"
python3 - "$zip" "$changelog_time" <<'EOF' || fail "update.zip's time stamps"
import sys, time, zipfile
wanted = time.gmtime(int(sys.argv[2]))[:6]
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    if info.date_time != wanted:
        sys.exit("%s is stamped %s, not %s" % (info.filename, info.date_time, wanted))
EOF

# The packaged client carries the release's version.
stamped=$(python3 "$source_dir/tests/package/file_version.py" "$root/opt/kelvara/kelvara")
[ "$stamped" = "$version" ] || fail "the packaged client carries version $stamped"

# update.zip holds exactly the packaged programs, executable.
python3 - "$dist/update/update.zip" "$root/opt/kelvara" <<'EOF' || fail "update.zip differs from the packaged programs"
import os, sys, zipfile
archive, folder = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z:
    names = sorted(z.namelist())
    want = sorted(os.listdir(folder))
    if names != want:
        sys.exit("entries %s, programs %s" % (names, want))
    for info in z.infolist():
        if z.read(info) != open(os.path.join(folder, info.filename), "rb").read():
            sys.exit("%s has other bytes" % info.filename)
        if (info.external_attr >> 16) & 0o777 != 0o755:
            sys.exit("%s is not stored as mode 755" % info.filename)
EOF

# Icons: PNG files of the size their folder says.
for size in "${sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png
  [ "$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png")" = \
    "${size}x${size}" ] || fail "$png is not a ${size}x${size} PNG"
done

# The desktop entry: valid, with the product's name, and what it names exists.
desktop=$root/usr/share/applications/$app.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Name=澜岳猎头客户端' "$desktop" || fail "the desktop entry's name"
grep -qx 'Exec=kelvara' "$desktop" || fail "the desktop entry does not start the launcher"
grep -qx "Icon=$app" "$desktop" || fail "the desktop entry's icon is not $app"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app.metainfo.xml" ||
  fail "the metadata does not name release $version"

# lintian: everything it says is shown, errors fail.
lint=$(lintian --fail-on error --display-info "$deb" 2>&1) || fail "lintian reports errors"
grep -v 'running with root privileges' <<<"$lint" || :

if ((failures)); then
  echo "release_check: $failures failure(s)"
  exit 1
fi
echo "release_check: the release $version is complete and valid"
