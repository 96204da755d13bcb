#!/usr/bin/env bash
# MD5 and Base64 at volume, against coreutils on the same files in the same run; prints ratios.
#   MD5 of a 1 GiB file: md5sum time / ours (goal >= 0.9)
#   Base64 decoding of 100 MiB of data wrapped at 76 columns: base64 -d time / ours (goal >= 1.0)
# Times are CPU times (user + system), best of five, which a busy shared machine disturbs least.
# Usage: bash bench/mime_bench.sh [build-folder]   (default: build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DLANTERN_BENCH=ON >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --build "$build" --target mime_bench > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }

head -c $((1024 * 1024 * 1024)) /dev/urandom > "$tmp/big.bin"
head -c $((100 * 1024 * 1024)) /dev/urandom | base64 -w 76 > "$tmp/data.b64"
export LANTERN_BENCH_MD5_FILE="$tmp/big.bin" LANTERN_BENCH_BASE64_FILE="$tmp/data.b64"

cpu_ms() {
  local best= ms
  for _ in 1 2 3 4 5; do
    ms=$( { TIMEFORMAT='%3U %3S'; time "$@" > /dev/null; } 2>&1 | awk '{ printf "%d", ($1 + $2) * 1000 }')
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

"$build/bench/mime_bench" --benchmark_format=json --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=false > "$tmp/ours.json"
md5sum_ms=$(cpu_ms md5sum "$tmp/big.bin")
base64_ms=$(cpu_ms base64 -d "$tmp/data.b64")

python3 - "$tmp/ours.json" "$md5sum_ms" "$base64_ms" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
best = {}
for run in runs:
    if run.get("run_type") == "iteration":
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[run["time_unit"]]
        name = run["run_name"].split("/")[0]
        best[name] = min(best.get(name, float("inf")), run["cpu_time"] * scale)
md5sum, base64 = float(sys.argv[2]), float(sys.argv[3])
def line(label, ours, theirs, peer, goal):
    print(f"{label:36s} ours {ours:8.1f} ms   {peer} {theirs:8.1f} ms   ratio {theirs / ours:5.2f}   (goal >= {goal})")
line("MD5 of a 1 GiB file", best["BM_MD5File"], md5sum, "md5sum  ", 0.9)
line("Base64 decoding, 100 MiB wrapped at 76", best["BM_Base64DecodeFile"], base64, "base64 -d", 1.0)
print(f"  of which decoding alone (text in memory): {best['BM_Base64Decode']:.1f} ms")
PY
