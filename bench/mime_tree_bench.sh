#!/usr/bin/env bash
# MIME parsing against Python's email package and GMime 3 on the same files in the same run;
# prints ratios.
#   every message of the mail folder into both trees, every body decoded:
#     Python time / ours (goal >= 10), GMime time / ours (goal >= 0.5)
#   synthetic messages of 1, 4 and 16 MiB: 16 MiB time / 1 MiB time (goal < 20), and the
#     same ratio of GMime on those messages for comparison
# Files are given to all three as a mailbox stores them, with CR LF line ends. Times are
# CPU times, which a busy shared machine disturbs least: for the corpus the best of several
# single passes on every side, for the synthetic messages the fastest of several runs.
# Usage: bash bench/mime_tree_bench.sh [build-folder] [mail-folder]
#        (defaults: build-bench, tests/data/eml)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
mail=${2:-tests/data/eml}
if ! pkg-config --exists gmime-3.0; then
  apt-get -o DPkg::Lock::Timeout=300 install -y libgmime-3.0-dev >/dev/null
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DLANTERN_BENCH=ON >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --build "$build" --target mime_tree_bench > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }
gcc -O2 -o "$tmp/gmime_peer" bench/mime_tree_bench_gmime.c $(pkg-config --cflags --libs gmime-3.0)

# The same bytes for every side: files with bare line feeds get CR LF, as stored mail has.
python3 - "$mail" "$tmp/mail" <<'PY'
import os, sys
source, target = sys.argv[1], sys.argv[2]
for root, _, files in os.walk(source):
    for name in files:
        if name == 'MANIFEST.txt':
            continue
        data = open(os.path.join(root, name), 'rb').read()
        if b'\r\n' not in data:
            data = data.replace(b'\n', b'\r\n')
        out = os.path.join(target, os.path.relpath(root, source))
        os.makedirs(out, exist_ok=True)
        open(os.path.join(out, name), 'wb').write(data)
PY
mapfile -t files < <(find "$tmp/mail" -type f | sort)

# The repetitions of all sizes run interleaved, so that a neighbour's burst does not fall on
# the runs of one size alone.
LANTERN_BENCH_MAIL="$tmp/mail" "$build/bench/mime_tree_bench" --benchmark_format=json \
  --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true > "$tmp/ours.json"
python_ms=$(python3 bench/mime_tree_bench_python.py "$tmp/mail" 5)
gmime_ms=$("$tmp/gmime_peer" 30 "${files[@]}" 2>/dev/null)
# GMime on the same synthetic messages, to show what the hardware makes of a 16-fold size.
mkdir "$tmp/synthetic"
LANTERN_BENCH_WRITE_SYNTHETIC="$tmp/synthetic" "$build/bench/mime_tree_bench"
gmime_1=1e9 gmime_16=1e9
for _ in 1 2 3; do
  gmime_1=$(python3 -c "print(min($gmime_1, $("$tmp/gmime_peer" 20 "$tmp/synthetic/synthetic-1.eml" 2>/dev/null)))")
  gmime_16=$(python3 -c "print(min($gmime_16, $("$tmp/gmime_peer" 3 "$tmp/synthetic/synthetic-16.eml" 2>/dev/null)))")
done

python3 - "$tmp/ours.json" "$python_ms" "$gmime_ms" "${#files[@]}" "$gmime_1" "$gmime_16" <<'PY'
import json, re, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
# The corpus: the best single pass, as the peers report theirs; the synthetic messages: the
# fastest of several runs.
ms = {}
for run in runs:
    name = re.sub(r"/(iterations|min_time|repeats):.*", "", run["run_name"])
    if run.get("aggregate_name") == "min":
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[run["time_unit"]]
        ms[name] = run["cpu_time"] * scale
python_ms, gmime_ms, count = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
ours = ms["BM_CorpusBothTrees"]
print(f"Every message of the folder ({count} files), both trees, every body decoded")
print(f"  ours   {ours:9.2f} ms")
print(f"  Python {python_ms:9.2f} ms   Python/ours {python_ms / ours:6.1f}   (goal >= 10)")
print(f"  GMime  {gmime_ms:9.2f} ms   GMime/ours  {gmime_ms / ours:6.2f}   (goal >= 0.5)")
stored, pop3 = ms["BM_CorpusStoredTree"], ms["BM_CorpusPop3Tree"]
print(f"  of which the stored-message tree {stored:7.2f} ms (GMime/it {gmime_ms / stored:5.2f}),"
      f" the POP3-side tree {pop3:7.2f} ms (GMime/it {gmime_ms / pop3:5.2f})")
print("Synthetic messages, many parts and a long header, both trees (goal: 16 MiB < 20 x 1 MiB)")
for size in (1, 4, 16):
    print(f"  {size:2d} MiB {ms[f'BM_SyntheticBothTrees/{size}']:9.1f} ms")
print(f"  16 MiB / 1 MiB = {ms['BM_SyntheticBothTrees/16'] / ms['BM_SyntheticBothTrees/1']:.1f}"
      f"   (4 MiB / 1 MiB = {ms['BM_SyntheticBothTrees/4'] / ms['BM_SyntheticBothTrees/1']:.1f})")
for tree, label in (("Stored", "stored-message tree"), ("Pop3", "POP3-side tree")):
    one, sixteen = ms[f"BM_Synthetic{tree}Tree/1"], ms[f"BM_Synthetic{tree}Tree/16"]
    print(f"  {label:20s} 1 MiB {one:8.1f} ms   16 MiB {sixteen:8.1f} ms   ratio {sixteen / one:.1f}")
gmime_1, gmime_16 = float(sys.argv[5]), float(sys.argv[6])
print(f"  GMime, same messages 1 MiB {gmime_1:8.1f} ms   16 MiB {gmime_16:8.1f} ms   ratio {gmime_16 / gmime_1:.1f}"
      "   (for comparison)")
PY
