#!/usr/bin/env bash
# The updater's performance on loopback, side by side with the usual tools:
#   1. transfer of a 200 MB package (with the window's progress notifications
#      and repaints) against curl -o
#   2. extraction of a 200 MB package of a few thousand files against bsdtar -x,
#      into an empty folder and over the installation it made
#   3. peak resident memory during a 1 GB transfer against the idle program
#   4. the keyed check of an update document (bench_update_verify)
# Usage: bench/updater/run_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
tool=$build/bench/updater/updater_bench_tool
[ -x "$tool" ] || { echo "build $tool first (cmake --build $build --target updater_bench_tool)"; exit 1; }
work=$(mktemp -d /tmp/kv-updater-bench-XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen

python3 tests/standin/standin.py --port-file "$work/port" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"

best() { sort -n | head -1; }
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

echo "== transfer of 200 MB =="
head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/p200.bin"
url="$base/packages/p200.zip?file=$work/p200.bin"
mkdir -p "$work/dl"
for _ in 1 2 3; do
  /usr/bin/time -f "%e" curl -s -o "$work/dl/curl.zip" "$url" 2>&1
done | best > "$work/curl.t"
for _ in 1 2 3; do
  "$tool" download "$url" "$work/dl" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'
done | best > "$work/tool.t"
echo "curl -o: $(cat "$work/curl.t") s   updater: $(cat "$work/tool.t") s"
echo "updater throughput / curl throughput = $(ratio "$(cat "$work/curl.t")" "$(cat "$work/tool.t")")  (target >= 0.9)"
# A signed package: its size held and its SHA-256 taken as it streams.
size=$(stat -c %s "$work/p200.bin")
sha=$(sha256sum "$work/p200.bin" | cut -d' ' -f1)
for _ in 1 2 3; do
  "$tool" download "$url" "$work/dl" "$size" "$sha" | tee "$work/signed.line" |
    sed -n 's/^ok=1 seconds=\([0-9.]*\).*/\1/p'
done | best > "$work/signed.t"
[ -s "$work/signed.t" ] || { echo "the signed transfer failed: $(cat "$work/signed.line")"; exit 1; }
read_bytes=$(sed -n 's/.*read_bytes=\([0-9]*\).*/\1/p' "$work/signed.line")
written_bytes=$(sed -n 's/.*written_bytes=\([0-9]*\).*/\1/p' "$work/signed.line")
echo "updater, signed (size and SHA-256 checked as it streams): $(cat "$work/signed.t") s"
echo "signed throughput / curl throughput = $(ratio "$(cat "$work/curl.t")" "$(cat "$work/signed.t")")  (target >= 0.9)"
# Socket reads do not count in /proc's rchar; file reads do: a second read of
# the package for its hash would show as its size here.
echo "during the signed transfer the updater wrote $written_bytes bytes to files and read $read_bytes from files and pipes (package: $size; no second read for the hash)"
rm -f "$work/p200.bin" "$work/dl"/*

echo "== extraction of 200 MB in 3000 files =="
python3 bench/updater/make_package.py "$work/pkg.zip" 200 3000
for _ in 1 2 3; do
  rm -rf "$work/x" && mkdir -p "$work/x" && sync
  /usr/bin/time -f "%e" bsdtar -xf "$work/pkg.zip" -C "$work/x" 2>&1
done | best > "$work/bsdtar.t"
for _ in 1 2 3; do
  rm -rf "$work/x" && mkdir -p "$work/x" && sync
  "$tool" extract "$work/pkg.zip" "$work/x" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'
done | best > "$work/unzip.t"
echo "bsdtar -x: $(cat "$work/bsdtar.t") s   unzipPackage: $(cat "$work/unzip.t") s"
echo "unzipPackage speed / bsdtar speed = $(ratio "$(cat "$work/bsdtar.t")" "$(cat "$work/unzip.t")")  (target >= 0.8)"

echo "== the same package again, over the 3000 files it installed =="
# Every file is replaced: unzipPackage moves each old one aside before the new
# one takes its place, bsdtar unlinks it.
installed() { rm -rf "$work/x" && mkdir -p "$work/x" && bsdtar -xf "$work/pkg.zip" -C "$work/x" && sync; }
for _ in 1 2 3; do
  installed
  /usr/bin/time -f "%e" bsdtar -xf "$work/pkg.zip" -C "$work/x" 2>&1
done | best > "$work/bsdtar.t"
for _ in 1 2 3; do
  installed
  "$tool" extract "$work/pkg.zip" "$work/x" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'
done | best > "$work/unzip.t"
echo "bsdtar -x: $(cat "$work/bsdtar.t") s   unzipPackage: $(cat "$work/unzip.t") s"
echo "unzipPackage speed / bsdtar speed = $(ratio "$(cat "$work/bsdtar.t")" "$(cat "$work/unzip.t")")  (target >= 0.8)"
rm -rf "$work/x" "$work/pkg.zip"

echo "== resident memory during a 1 GB transfer =="
url="$base/packages/size-$((1024 * 1024 * 1024))"
line=$("$tool" download "$url" "$work/dl")
idle=$(echo "$line" | sed -n 's/.*idle_hwm_kb=\([0-9]*\).*/\1/p')
peak=$(echo "$line" | sed -n 's/.*peak_hwm_kb=\([0-9]*\).*/\1/p')
echo "idle: $((idle / 1024)) MB   peak during transfer: $((peak / 1024)) MB   growth: $(((peak - idle) / 1024)) MB  (target <= 32 MB)"

echo "== the keyed check of an update document (target <= 5 ms per check) =="
"$build/bench/updater/bench_update_verify" --benchmark_min_time=0.2 2>/dev/null | grep checkDocument
