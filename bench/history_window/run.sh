#!/bin/sh
# Builds (if needed) and runs the inbox window's benchmark, under Xvfb when
# there is no display, and prints its figures.
#
#   bench/history_window/run.sh [BUILD_DIR] [--rows N]
#
# BUILD_DIR defaults to build/ at the top of the repository. Whether a target
# is met is printed, not returned; the exit status is 1 only when a
# measurement could not be made.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
[ $# -gt 0 ] && shift

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target bench_history_window

echo "machine: $(uptime)"
status=0
if [ -n "${DISPLAY:-}" ]; then
  "$build/bench/history_window/bench_history_window" "$@" || status=1
else
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/history_window/bench_history_window" "$@" ||
    status=1
fi
echo "machine: $(uptime)"
exit $status
