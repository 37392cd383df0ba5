#!/usr/bin/env bash
# scripts/release refuses bad arguments before it builds anything, with a
# message that names the problem, and leaves the output folder as it was.
#   release_args_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
out=$scratch/dist
mkdir -p "$out/update"
echo earlier >"$out/update/clientlastupdate"
echo mine >"$out/notes.txt"
state() { (cd "$out" && find . -type f -exec md5sum {} + | sort); }
before=$(state)

while IFS='|' read -r args message; do
  # shellcheck disable=SC2086 # the arguments of the row, split on purpose
  said=$("$source_dir/scripts/release" $args --out "$out" 2>&1)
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
2.0.1.0 --base-url http://h/ --sign|unknown option --sign
EOF
[ "$(state)" = "$before" ] || {
  echo "FAIL: the output folder changed"
  failures=$((failures + 1))
}
if ((failures)); then
  echo "release_args_test: $failures failure(s)"
  exit 1
fi
echo "release_args_test: every bad argument was refused"
