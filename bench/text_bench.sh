#!/usr/bin/env bash
# Text services at volume, against iconv(1) on the same data in the same run; prints ratios.
#   Convert of 16 MiB of EUC-JP and of ISO-2022-JP: ours / iconv throughput (goal >= 1.0)
#   every match of a tag pattern over 1, 4 and 16 MiB: 16 MiB time / 1 MiB time (goal < 20)
# Times are CPU times (user + system), which a busy shared machine disturbs least.
# Usage: bash bench/text_bench.sh [build-folder]   (default: build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DLANTERN_BENCH=ON >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --build "$build" --target text_bench > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }

# The texts the program converts: whole copies of the sample up to 16 MiB.
repeat_to_16mib() {
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(d * (16 * 2**20 // len(d)))' "$1" "$2"
}
repeat_to_16mib tests/data/ja/rashomon-euc-jp.txt "$tmp/euc.txt"
repeat_to_16mib tests/data/ja/rashomon-iso-2022-jp.txt "$tmp/jis.txt"

# The machine is shared: both sides are measured in CPU time (user + system), best of five.
iconv_ms() {
  local from=$1 file=$2 best= ms
  for _ in 1 2 3 4 5; do
    ms=$( { TIMEFORMAT='%3U %3S'; time iconv -f "$from" -t CP932 "$file" > /dev/null; } 2>&1 |
          awk '{ printf "%d", ($1 + $2) * 1000 }')
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

"$build/bench/text_bench" --benchmark_format=json --benchmark_min_time=0.5 \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true > "$tmp/ours.json"
iconv_euc=$(iconv_ms EUC-JP "$tmp/euc.txt")
iconv_jis=$(iconv_ms ISO-2022-JP "$tmp/jis.txt")

python3 - "$tmp/ours.json" "$iconv_euc" "$iconv_jis" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
ms = {}
for run in runs:
    if run.get("aggregate_name") == "median":
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[run["time_unit"]]
        ms[run["run_name"]] = run["cpu_time"] * scale
iconv_euc, iconv_jis = float(sys.argv[2]), float(sys.argv[3])
def line(label, ours, theirs):
    print(f"{label:34s} ours {ours:8.1f} ms   iconv {theirs:8.1f} ms   ours/iconv throughput {theirs / ours:5.2f}")
print("Japanese conversion, 16 MiB (goal: throughput ratio >= 1.0)")
line("  Convert, EUC-JP", ms["BM_ConvertEuc16M"], iconv_euc)
line("  Convert, ISO-2022-JP", ms["BM_ConvertJis16M"], iconv_jis)
print("Every tag match, walked with ExecuteAt (goal: 16 MiB < 20 x 1 MiB)")
for size in (1, 4, 16):
    print(f"  {size:2d} MiB {ms[f'BM_ScanTags/{size}']:9.1f} ms")
print(f"  16 MiB / 1 MiB = {ms['BM_ScanTags/16'] / ms['BM_ScanTags/1']:.1f}   (4 MiB / 1 MiB = {ms['BM_ScanTags/4'] / ms['BM_ScanTags/1']:.1f})")
print("The same walk by executing again on PostMatch (copies the rest at every match)")
for size in (256, 1024):
    print(f"  {size:4d} KiB {ms[f'BM_ScanTagsPostMatch/{size}']:9.1f} ms")
print(f"  1 MiB / 256 KiB = {ms['BM_ScanTagsPostMatch/1024'] / ms['BM_ScanTagsPostMatch/256']:.1f}")
EOF
