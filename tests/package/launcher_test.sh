#!/usr/bin/env bash
# The launcher (packaging/launcher/kelvara) with stand-in programs: shell
# scripts that carry a version record and log how they were started
# (fake_program.py). Each case lays out a package root and a user's folder,
# runs the launcher and looks at what it copied, kept and started.
#   launcher_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "${1:?source folder}" && pwd)
launcher=$source_dir/packaging/launcher/kelvara
fake=$source_dir/tests/package/fake_program.py
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

# A package root (usr/bin/kelvara, opt/kelvara/{kelvara,updater}) in $root and
# an empty HOME in $home_dir ("my home" holds a blank, as home folders may).
new_case() {
  case_name=$1
  local at=$scratch/$2
  root=$at/root
  home_dir="$at/my home"
  user=$home_dir/.local/share/kelvara
  mkdir -p "$root/usr/bin" "$root/opt/kelvara" "$home_dir"
  cp "$launcher" "$root/usr/bin/kelvara"
  export KV_FAKE_LOG=$at/started.log
  : >"$KV_FAKE_LOG"
}

program() { # PATH VERSION [--unaligned | --no-record]
  mkdir -p "$(dirname "$1")"
  python3 "$fake" "$@" && chmod 755 "$1"
}

package_at() { # the packaged client's version
  program "$root/opt/kelvara/kelvara" "$1"
  program "$root/opt/kelvara/updater" 0.0.0.1
}

launch() { # runs the launcher as the user; output in $out, status in $status
  out=$(cd / && env -u XDG_DATA_HOME HOME="$home_dir" "$@" 2>&1)
  status=$?
}

expect_started_in() { # the client was started once, in that folder, without arguments,
  # told where the packaged programs lie (downloads are never saved there)
  local want="$1|$1||$(cd "$root/opt/kelvara" && pwd -P)"
  [ "$(cat "$KV_FAKE_LOG")" = "$want" ] ||
    fail "client start: want \"$want\", got \"$(cat "$KV_FAKE_LOG")\" (launcher said: $out)"
}

expect_copy_of_package() {
  for f in kelvara updater; do
    cmp -s "$root/opt/kelvara/$f" "$user/$f" || fail "$f in the user's folder is not the packaged one"
    [ -x "$user/$f" ] || fail "$f in the user's folder is not executable"
  done
  [ -z "$(find "$user" -maxdepth 1 -name '.kv-launcher.*')" ] || fail "a temporary folder was left"
}

# Versions of the user's copy against the package: copied over, or kept.
# "none" is a user's folder without a client; "unaligned" and "no-record" a
# client whose record the updater could not read either.
while read -r mine packaged action; do
  new_case "mine $mine, packaged $packaged" "v-$mine-$packaged"
  package_at "$packaged"
  mkdir -p "$user/downloads"
  printf '[server]\r\nhost=http://example.invalid/login\r\n' >"$user/setting.ini"
  echo resume >"$user/downloads/cv.doc"
  case $mine in
    none) ;;
    unaligned | no-record) program "$user/kelvara" 9.9.9.9 "--$mine" ;;
    *) program "$user/kelvara" "$mine" ;;
  esac
  [ "$mine" = none ] || program "$user/updater" 7.7.7.7
  before=$(cat "$user/kelvara" "$user/updater" 2>/dev/null | md5sum)
  launch "$root/usr/bin/kelvara"
  [ $status -eq 0 ] || fail "status $status: $out"
  if [ "$action" = copy ]; then
    expect_copy_of_package
  else
    [ "$(cat "$user/kelvara" "$user/updater" | md5sum)" = "$before" ] || fail "the user's copy was replaced"
  fi
  [ "$(cat "$user/setting.ini")" = "$(printf '[server]\r\nhost=http://example.invalid/login\r\n')" ] ||
    fail "setting.ini changed"
  [ "$(cat "$user/downloads/cv.doc")" = resume ] || fail "a saved download changed"
  expect_started_in "$user"
done <<'EOF'
none 2.0.0.0 copy
1.9.0.0 2.0.0.0 copy
1.65535.65535.65535 2.0.0.0 copy
2.0.0.0 2.0.0.1 copy
2.9.0.0 2.10.0.0 copy
unaligned 2.0.0.0 copy
no-record 2.0.0.0 copy
2.0.0.0 2.0.0.0 keep
2.0.0.1 2.0.0.0 keep
2.10.0.0 2.9.0.0 keep
2.0.0.0 1.65535.65535.65535 keep
EOF

# The very first start: no folder at all.
new_case "first start" first
package_at 2.0.0.0
launch "$root/usr/bin/kelvara"
[ $status -eq 0 ] || fail "status $status: $out"
expect_copy_of_package
expect_started_in "$user"

# XDG_DATA_HOME decides where the folder is, when it is an absolute path.
new_case "XDG_DATA_HOME" xdg
package_at 2.0.0.0
launch env XDG_DATA_HOME="$scratch/xdg/data" "$root/usr/bin/kelvara"
user=$scratch/xdg/data/kelvara
expect_copy_of_package
expect_started_in "$user"
[ ! -e "$home_dir/.local" ] || fail "the default folder was made as well"

new_case "relative XDG_DATA_HOME" xdg-relative
package_at 2.0.0.0
launch env XDG_DATA_HOME=data "$root/usr/bin/kelvara"
expect_copy_of_package
expect_started_in "$user"

# Called through a link from elsewhere, the launcher still finds the programs
# beside its own file.
new_case "through a link" link
package_at 2.0.0.0
mkdir -p "$scratch/link/bin"
ln -s "$root/usr/bin/kelvara" "$scratch/link/bin/kelvara"
launch "$scratch/link/bin/kelvara"
expect_copy_of_package
expect_started_in "$user"

# A start killed while copying left its temporary folder; an old one goes.
new_case "leftover" leftover
package_at 2.0.0.0
mkdir -p "$user/.kv-launcher.old1/x"
touch -d '2 hours ago' "$user/.kv-launcher.old1"
launch "$root/usr/bin/kelvara"
expect_copy_of_package
expect_started_in "$user"

# Refusals: a clear message, nothing started, nothing created.
while IFS='|' read -r title setup args message; do
  new_case "$title" "refuse-${title// /-}"
  eval "$setup"
  # shellcheck disable=SC2086 # the arguments of the row
  launch "$root/usr/bin/kelvara" $args
  [ $status -ne 0 ] || fail "the launcher did not refuse"
  [[ $out == *"$message"* ]] || fail "message \"$out\" does not say \"$message\""
  [ ! -s "$KV_FAKE_LOG" ] || fail "something was started"
  [ ! -e "$user" ] || fail "the user's folder was created"
done <<'EOF'
no programs|rm -rf "$root/opt"||the programs are missing
client without record|package_at 2.0.0.0; program "$root/opt/kelvara/kelvara" 2.0.0.0 --no-record||carries no version record
unknown argument|package_at 2.0.0.0|startup|unknown argument: startup
two arguments|package_at 2.0.0.0|--version --help|too many arguments
EOF

new_case "no HOME" no-home
package_at 2.0.0.0
if out=$(env -u HOME -u XDG_DATA_HOME "$root/usr/bin/kelvara" 2>&1) ||
  [[ $out != *"neither XDG_DATA_HOME nor HOME"* ]]; then
  fail "no refusal without HOME: $out"
fi

# --version tells both versions and starts nothing.
new_case "--version" version
package_at 2.0.1.0
program "$user/kelvara" 2.0.2.0
launch "$root/usr/bin/kelvara" --version
[ "$out" = "$(printf 'installed: 2.0.1.0 (%s)\nyours: 2.0.2.0 (%s)' "$root/opt/kelvara" "$user")" ] ||
  fail "--version said: $out"
[ ! -s "$KV_FAKE_LOG" ] || fail "--version started the client"

if ((failures)); then
  echo "launcher_test: $failures failure(s)"
  exit 1
fi
echo "launcher_test: all cases passed"
