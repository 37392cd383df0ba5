#!/usr/bin/env bash
# The road of a user: the older package is unpacked into a root (as apt
# would install it), the stand-in update host serves a newer release made by
# scripts/release, signed, and the launcher is started with a HOME of its own
# (with a blank in its path, as home folders may have). Both releases are
# signed with tests/keys/demo.sec and keyed with demo.pub and backup.pub.
#   start 0: the document's signature is made with a key the updater lacks;
#      the launcher makes the user's folder and copies the programs, the
#      client hands over to the updater, which refuses the update: it says
#      so, downloads nothing and leaves the user's programs alone.
#   1st start: the release's own signature; the updater installs the newer
#      release ("升级成功！", confirmed here) and starts the client with
#      "startup".
#   2nd start: nothing newer; the user's copy, newer than the package, is
#      kept and started, and nothing is downloaded again.
# The update document of the release is also read by the updater's own walk
# (release_document_test).
#   update_loop_test.sh SOURCE_DIR RELEASES OLD_VERSION NEW_VERSION DOCUMENT_TEST
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
source_dir=$1 releases=$2 old=$3 new=$4 document_test=$5
keys=$source_dir/tests/keys
scratch=$(mktemp -d)
log=$scratch/programs.log
standin=
cleanup() {
  local status=$?
  stop_programs
  [ -z "$standin" ] || kill "$standin" 2>/dev/null || :
  if [ $status -ne 0 ]; then
    echo "--- what the programs wrote:"
    cat "$log" 2>/dev/null || :
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

home="$scratch/my home"
user=$home/.local/share/kelvara
root=$scratch/root

# Processes whose command line begins with the given words (joined by blanks);
# the scratch folder in every path makes them ours.
pids_of() {
  local d cmd
  for d in /proc/[0-9]*; do
    cmd=$(tr '\0' ' ' 2>/dev/null <"$d/cmdline") || continue
    [[ $cmd == "$1 "* ]] && echo "${d#/proc/}"
  done
  return 0
}

wait_for() { # DESCRIPTION SECONDS COMMAND...: until the command succeeds
  local what=$1 seconds=$2
  shift 2
  for _ in $(seq $((seconds * 4))); do
    "$@" && return 0
    sleep 0.25
  done
  fail "$what did not happen within $seconds s"
}

# Ends the programs started from the user's folder: each client with the
# engine processes of its session (the updater starts it in a new one).
stop_programs() {
  local pid
  for pid in $(pids_of "$user/kelvara") $(pids_of "$user/updater"); do
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || :
  done
  sleep 1
  for pid in $(pids_of "$user/kelvara") $(pids_of "$user/updater"); do
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || :
  done
}

updater_pid=
updater_running() {
  updater_pid=$(pids_of "$user/updater" | head -1)
  [ -n "$updater_pid" ]
}
client_pid=
client_started() {
  client_pid=$(pids_of "$user/kelvara startup" | head -1)
  [ -n "$client_pid" ]
}
client_window_shown() {
  [ -n "$(xdotool search --onlyvisible --pid "$client_pid" --name . 2>/dev/null)" ]
}

# Confirms each message box ("提示") of the updater until it ends; counts the
# boxes it showed in $boxes.
boxes=0
confirm_boxes_until_updater_ends() {
  local id seen=" "
  boxes=0
  for _ in $(seq 480); do
    [ -d "/proc/$updater_pid" ] || break
    for id in $(xdotool search --onlyvisible --pid "$updater_pid" --name . 2>/dev/null); do
      [ "$(xdotool getwindowname "$id" 2>/dev/null)" = 提示 ] || continue
      [[ $seen == *" $id "* ]] || boxes=$((boxes + 1))
      seen="$seen$id "
      xdotool key --window "$id" Return 2>/dev/null || :
      xdotool keyup Return 2>/dev/null || : # a box closed on the press leaves the key down
    done
    sleep 0.25
  done
  [ ! -d "/proc/$updater_pid" ] || fail "the updater did not end"
}

count_requests() {
  curl -sf "$base/_standin/count?path=$1"
}
serve() { # PATH FILE TYPE
  curl -sf --data-binary @"$2" "$base/_standin/file?path=$1&type=$3" >/dev/null
}

# The stand-in update host.
python3 "$source_dir/tests/standin/standin.py" --port 0 --port-file "$scratch/port" \
  >"$scratch/standin.log" 2>&1 &
standin=$!
wait_for "the stand-in's start" 10 test -s "$scratch/port"
base=http://127.0.0.1:$(cat "$scratch/port")

# The newer release, pointing at the stand-in, and its document read by the
# updater's walk.
"$source_dir/scripts/release" "$new" --base-url "$base/packages/" --remove "gone.txt,gone-folder/" \
  --sign-key "$keys/demo.sec" --update-keys "$keys/demo.pub,$keys/backup.pub" --out "$scratch/new"
KELVARA_RELEASE_DOCUMENT=$scratch/new/update/clientlastupdate KELVARA_RELEASE_VERSION=$new \
  KELVARA_RELEASE_PACKAGE_URL=$base/packages/update.zip KELVARA_RELEASE_REMOVE="gone.txt,gone-folder/" \
  "$document_test" || fail "the updater's walk does not read the release's document as made"
serve /clientlastupdate "$scratch/new/update/clientlastupdate" text/xml
serve /store/update.zip "$scratch/new/update/update.zip" application/zip
# The same document signed with a key no updater knows.
cp "$scratch/new/update/clientlastupdate" "$scratch/foreign"
signify-openbsd -S -s "$keys/foreign.sec" -m "$scratch/foreign" -x "$scratch/foreign.sig"
serve /clientlastupdate.sig "$scratch/foreign.sig" application/octet-stream

dpkg-deb -x "$releases/old/kelvara_${old}_amd64.deb" "$root"
mkdir -p "$home" "$scratch/run"
chmod 700 "$scratch/run"
export HOME=$home XDG_RUNTIME_DIR=$scratch/run KELVARA_UPDATE_URL=$base/clientlastupdate
unset XDG_DATA_HOME
export LANG=C.UTF-8 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-first-run --disable-background-networking"
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
version_of() { python3 "$source_dir/tests/package/file_version.py" "$1"; }

echo "update_loop: start 0, package $old installed, $new offered with a foreign signature"
[ ! -e "$user" ] || fail "the user's folder exists before the first start"
"$root/usr/bin/kelvara" >>"$log" 2>&1 || fail "the launcher failed"
[ -d "$user" ] || fail "the user's folder was not made"
wait_for "the updater's start" 30 updater_running
confirm_boxes_until_updater_ends
((boxes >= 1)) || fail "the updater refused the update without a word"
[ "$(count_requests /clientlastupdate.sig)" -ge 1 ] || fail "the updater did not fetch the signature"
[ "$(count_requests /packages/update.zip)" = 0 ] || fail "update.zip was fetched for a foreign signature"
[ "$(version_of "$user/kelvara")" = "$old" ] || fail "the user's client is $(version_of "$user/kelvara"), not $old"
stop_programs

echo "update_loop: 1st start, $new offered with its own signature"
serve /clientlastupdate.sig "$scratch/new/update/clientlastupdate.sig" application/octet-stream
signature_requests=$(count_requests /clientlastupdate.sig)
"$root/usr/bin/kelvara" >>"$log" 2>&1 || fail "the launcher failed"
wait_for "the updater's start" 30 updater_running
confirm_boxes_until_updater_ends
[ "$boxes" = 1 ] || fail "the updater showed $boxes message boxes, not just \"升级成功！\""
wait_for "the client's start with \"startup\"" 30 client_started
[ "$(readlink "/proc/$client_pid/cwd")" = "$user" ] || fail "the client runs in $(readlink "/proc/$client_pid/cwd")"
wait_for "the client's window" 60 client_window_shown
[ "$(version_of "$user/kelvara")" = "$new" ] || fail "the user's client is $(version_of "$user/kelvara"), not $new"
python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("updater"))' \
  "$scratch/new/update/update.zip" | cmp -s - "$user/updater" ||
  fail "the user's updater is not the one of $new"
[ "$(version_of "$root/opt/kelvara/kelvara")" = "$old" ] || fail "the packaged client was changed"
[ ! -e "$user/update.zip" ] || fail "update.zip was left in the user's folder"
[ "$(count_requests /packages/update.zip)" = 1 ] || fail "update.zip was not fetched once"
(($(count_requests /clientlastupdate.sig) > signature_requests)) || fail "the updater did not fetch the signature"
stop_programs

echo "update_loop: 2nd start, nothing newer"
echo "my notes" >"$user/notes.txt"
client_bytes=$(md5sum <"$user/kelvara")
"$root/usr/bin/kelvara" >>"$log" 2>&1 || fail "the launcher failed"
# Up to date, the updater starts the client at once and may be gone before it
# is seen; nothing here confirms boxes, so a client that starts shows that the
# updater showed none.
wait_for "the client's start with \"startup\"" 30 client_started
wait_for "the client's window" 60 client_window_shown
[ "$(md5sum <"$user/kelvara")" = "$client_bytes" ] || fail "the user's client was replaced"
[ "$(version_of "$user/kelvara")" = "$new" ] || fail "the user's client is no longer $new"
[ "$(cat "$user/notes.txt")" = "my notes" ] || fail "a file of the user's was changed"
[ "$(count_requests /clientlastupdate)" = 3 ] || fail "the document was not asked for at each start"
[ "$(count_requests /packages/update.zip)" = 1 ] || fail "update.zip was fetched again"
stop_programs
echo "update_loop: the three starts went as designed"
