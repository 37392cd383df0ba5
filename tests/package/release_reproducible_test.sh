#!/usr/bin/env bash
# Two releases of the committed HEAD, each from a fresh clone at paths of
# different lengths, cloned and made under different umasks and time zones,
# give the same bytes: the package, update.zip, the document, its
# signature and SHA256SUMS. On a difference, says which file and, for the
# package or the zip, which member; also fails when a program names the
# folder it was built in. Uncommitted changes are not part of it.
#   release_reproducible_test.sh SOURCE_DIR VERSION
set -uo pipefail
source_dir=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
commit=$(git -C "$source_dir" rev-parse HEAD) || exit 1
short=$scratch/a
long=$scratch/a-second-clone-in-a-much-longer-folder/of-the-same-commit
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

make_release() { # CLONE UMASK TZ
  local clone=$1 started
  (umask "$2" && git clone -q "$source_dir" "$clone" && git -C "$clone" checkout -q "$commit") ||
    {
      echo "FAIL: cannot clone $source_dir at $commit"
      exit 1
    }
  started=$(date +%s)
  if ! (cd "$clone" && umask "$2" && TZ=$3 scripts/release "$version" \
    --base-url http://updates.example/kelvara/ --sign-key tests/keys/demo.sec \
    --update-keys tests/keys/demo.pub,tests/keys/backup.pub --out "$clone/dist") >"$clone.log" 2>&1; then
    tail -30 "$clone.log"
    echo "FAIL: the release in $clone failed"
    exit 1
  fi
  echo "release_reproducible: release in $clone made in $(($(date +%s) - started)) s"
}

echo "release_reproducible: commit $commit"
make_release "$short" 022 UTC
make_release "$long" 002 Asia/Shanghai

# Which members of two packages or zips differ, by listing and by content
# (the first lines of each).
members_differ() { # KIND A B
  local kind=$1 a=$2 b=$3 x=$scratch/x-$RANDOM
  mkdir -p "$x/a" "$x/b"
  if [ "$kind" = deb ]; then
    diff <(TZ=UTC dpkg-deb -c "$a") <(TZ=UTC dpkg-deb -c "$b") | head -30 | sed 's/^/  listing: /'
    diff <(TZ=UTC ar tv "$a") <(TZ=UTC ar tv "$b") | sed 's/^/  ar: /'
    dpkg-deb -R "$a" "$x/a" && dpkg-deb -R "$b" "$x/b"
  else
    diff <(zipinfo -l "$a" | tail -n +3) <(zipinfo -l "$b" | tail -n +3) | head -30 | sed 's/^/  listing: /'
    unzip -q "$a" -d "$x/a" && unzip -q "$b" -d "$x/b"
  fi
  diff -rq "$x/a" "$x/b" | head -30 | sed "s|$x/||g; s/^/  content: /"
}

for file in "kelvara_${version}_amd64.deb" update/update.zip update/clientlastupdate \
  update/clientlastupdate.sig SHA256SUMS; do
  if ! cmp "$short/dist/$file" "$long/dist/$file"; then
    fail "$file differs between the two clones"
    case $file in
      *.deb) members_differ deb "$short/dist/$file" "$long/dist/$file" ;;
      *.zip) members_differ zip "$short/dist/$file" "$long/dist/$file" ;;
      *) diff "$short/dist/$file" "$long/dist/$file" | head -20 ;;
    esac
  fi
done

# Neither clone's folder appears in the programs it built.
for clone in "$short" "$long"; do
  mkdir -p "$clone.root"
  dpkg-deb -x "$clone/dist/kelvara_${version}_amd64.deb" "$clone.root"
  for program in "$clone.root"/opt/kelvara/*; do
    if grep -aqF "$clone" "$program"; then fail "${program##*/} names its build folder $clone"; fi
  done
done

if ((failures)); then
  echo "release_reproducible_test: $failures failure(s)"
  exit 1
fi
echo "release_reproducible_test: both clones gave the same bytes"
