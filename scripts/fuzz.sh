#!/usr/bin/env bash
# Builds the fuzz targets in fuzz/ with clang-14 into build-fuzz, then either
#   --replay            runs each target once over every file of its seed corpus (CI), or
#   --time SECONDS      fuzzes every target for that many seconds each,
#     [--jobs N]        N targets at a time (default 1), at the lowest priority.
# --target NAME (repeatable) limits either to some targets. New inputs found while fuzzing go
# to build-fuzz/corpus/NAME, findings to build-fuzz/findings/NAME, logs to build-fuzz/logs.
# Exits non-zero when a target fails on a seed or has a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=replay
seconds=0
jobs=1
selected=()
while [ $# -gt 0 ]; do
  case "$1" in
    --replay) mode=replay ;;
    --time) mode=fuzz; seconds="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --target) selected+=("$2"); shift ;;
    *) echo "fuzz.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/install-deps.sh
dir=build-fuzz
CXX=clang++-14 cmake -S fuzz -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -j "$(nproc)"

targets=("${selected[@]}")
if [ ${#targets[@]} -eq 0 ]; then
  for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ "$mode" = replay ]; then
  failed=0
  for t in "${targets[@]}"; do
    seeds=(fuzz/corpus/"$t"/*)
    if "$dir/fuzz_$t" "${seeds[@]}" >"$dir/replay-$t.log" 2>&1; then
      echo "fuzz: $t: ${#seeds[@]} seeds replayed"
    else
      echo "fuzz: $t: FAILED on its seeds (see $dir/replay-$t.log)" >&2
      tail -n 30 "$dir/replay-$t.log" >&2
      failed=1
    fi
  done
  exit $failed
fi

mkdir -p "$dir/logs"
run_one() {
  local t=$1 dict=()
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  # The time-out is generous: at the lowest priority on a busy machine an input may wait long
  # for the processor; the targets themselves bound any wait of the code they drive.
  nice -n 19 "$dir/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" "${dict[@]}" \
    "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/logs/$t.log" 2>&1
}

status=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

for t in "${targets[@]}"; do
  log="$dir/logs/$t.log"
  runs=$(grep -oE "stat::number_of_executed_units: +[0-9]+" "$log" | grep -o '[0-9]*$' || echo "?")
  rate=$(grep -oE "stat::average_exec_per_sec: +[0-9]+" "$log" | grep -o '[0-9]*$' || echo "?")
  findings=$(find "$dir/findings/$t" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$dir/findings/$t" -type f -name 'slow-unit-*' | wc -l)
  echo "fuzz: $t: ${seconds}s, $runs runs ($rate/s), corpus $(ls "$dir/corpus/$t" | wc -l), findings $findings, slow inputs $slow"
  [ "$findings" -eq 0 ] || status=1
done
exit $status
