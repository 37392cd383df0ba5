#!/usr/bin/env bash
# What a release holds and what Debian's and freedesktop's checkers say of it:
# the checksums, the package's fields and files, the version stamped into the
# packaged client, update.zip against the packaged programs, the desktop
# entry, the icons, the AppStream metadata and lintian (no errors).
#   release_check.sh SOURCE_DIR RELEASE_FOLDER VERSION
set -uo pipefail
source_dir=$1 dist=$2 version=$3
deb=$dist/kelvara_${version}_amd64.deb
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
app=com.moravin.kelvara

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')" = \
  "kelvara_${version}_amd64.deb update/clientlastupdate update/update.zip " ] ||
  fail "SHA256SUMS lists: $(awk '{print $2}' "$dist/SHA256SUMS" | tr '\n' ' ')"

# Fields: the version, and dependencies computed from the binaries.
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = \
  "Package: kelvara Version: $version Architecture: amd64 " ] ||
  fail "fields: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')"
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
