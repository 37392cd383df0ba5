#!/bin/sh
# Builds (if needed) and runs the client's benchmarks with the real engine under
# Xvfb against the stand-in server, and prints their figures.
#
#   bench/client/run.sh [header|upload|all] [BUILD_DIR]
#
# BUILD_DIR defaults to build/ at the top of the repository. Extra arguments of
# the programs go through BENCH_ARGS_HEADER and BENCH_ARGS_UPLOAD. The exit
# status is 1 when a measurement could not be made (a load or the upload went
# wrong); whether a target is met is printed, not returned.
set -eu

what=${1:-all}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${2:-$top/build}

case $what in
  header) targets=bench_header_overhead ;;
  upload) targets=bench_upload_latency; runs=upload ;;
  all) targets="bench_header_overhead bench_upload_latency"; runs="header upload" ;;
  *) echo "usage: $0 [header|upload|all] [BUILD_DIR]" >&2; exit 2 ;;
esac
runs=${runs:-$what}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $targets

export KELVARA_SOURCE_DIR="$top"
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync"

run() {
  if [ -n "${DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
  fi
}

status=0
echo "machine: $(uptime)"
for r in $runs; do
  echo
  case $r in
    header)
      echo "== header overhead (bench_header_overhead)"
      # shellcheck disable=SC2086
      run "$build/bench/client/bench_header_overhead" ${BENCH_ARGS_HEADER:-} || status=1 ;;
    upload)
      echo "== upload through the server page (bench_upload_latency, the client's adapter)"
      # shellcheck disable=SC2086
      run "$build/bench/client/bench_upload_latency" ${BENCH_ARGS_UPLOAD:-} || status=1 ;;
  esac
done
echo
echo "machine: $(uptime)"
exit $status
