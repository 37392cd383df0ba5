#!/usr/bin/env bash
# Set-up of the package tests: the release a user installs, made by
# scripts/release into RELEASES/old (its update files are not served), signed
# with tests/keys/demo.sec given on standard input, its updater keyed with
# demo.pub and backup.pub; the update host comes from the base address.
#   release_build.sh SOURCE_DIR RELEASES OLD_VERSION
set -euo pipefail
source_dir=$1 releases=$2 old=$3
keys=$source_dir/tests/keys
rm -rf "$releases"
mkdir -p "$releases"
"$source_dir/scripts/release" "$old" --base-url http://127.0.0.1:9/unused/ --sign-key - \
  --update-keys "$keys/demo.pub,$keys/backup.pub" --out "$releases/old" <"$keys/demo.sec"
