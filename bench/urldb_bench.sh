#!/usr/bin/env bash
# The URL database against Python's set + collections.deque doing the same in memory, in the
# same run: 1,000,000 adds, 100,000 finds, 1,000,000 pops (goal: ours within 3x of Python).
# Both sides are timed in CPU time (user + system), best of three; prints each phase, the
# ratio ours/Python, and the index's bytes per URL.
# Usage: bash bench/urldb_bench.sh [build-folder]   (default: build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DLANTERN_BENCH=ON >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --build "$build" --target urldb_bench > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }

"$build/bench/urldb_bench" --benchmark_format=json --benchmark_repetitions=3 > "$tmp/ours.json"

python3 - > "$tmp/python.json" <<'PY'
import collections, json, time
adds, finds = 1_000_000, 100_000
urls = [f"http://host{i % 997}.example/dir{i % 31}/page{i}.html" for i in range(adds)]
best = None
for _ in range(3):
    seen, queue = set(), collections.deque()
    start = time.process_time()
    for url in urls:
        if url not in seen:
            seen.add(url)
            queue.append(url)
    added = time.process_time()
    found = 0
    for i in range(finds):
        found += urls[i * 7919 % adds] in seen
    searched = time.process_time()
    popped = 0
    while queue:
        queue.popleft()
        popped += 1
    done = time.process_time()
    run = {"add_ms": (added - start) * 1e3, "find_ms": (searched - added) * 1e3,
           "pop_ms": (done - searched) * 1e3, "found": found, "popped": popped}
    if best is None or sum(run[k] for k in ("add_ms", "find_ms", "pop_ms")) < sum(best[k] for k in ("add_ms", "find_ms", "pop_ms")):
        best = run
print(json.dumps(best))
PY

python3 - "$tmp/ours.json" "$tmp/python.json" <<'PY'
import json, sys
runs = [r for r in json.load(open(sys.argv[1]))["benchmarks"] if r.get("run_type") == "iteration"]
phases = ("add_ms", "find_ms", "pop_ms")
ours = min(runs, key=lambda r: sum(r[p] for p in phases))
theirs = json.load(open(sys.argv[2]))
assert ours["found"] == theirs["found"] and ours["popped"] == theirs["popped"], (ours, theirs)
print("URL database, 1,000,000 adds / 100,000 finds / 1,000,000 pops (CPU ms, best of 3)")
for p in phases:
    print(f"  {p[:-3]:5s} ours {ours[p]:8.1f}   python {theirs[p]:8.1f}   ratio {ours[p] / theirs[p]:5.2f}")
total_ours, total_theirs = sum(ours[p] for p in phases), sum(theirs[p] for p in phases)
print(f"  total ours {total_ours:8.1f}   python {total_theirs:8.1f}   ratio {total_ours / total_theirs:5.2f}  (goal <= 3)")
print(f"  file pages {int(ours['pages'])}, index {ours['index_bytes_per_url']:.1f} bytes per URL")
PY
