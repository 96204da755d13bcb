#!/usr/bin/env bash
# The server program's benchmarks: window creation, 4096 real connections (offscreen, then once
# on a real X server under Xvfb), each beside plain Qt windows created and shown in the same run,
# and the fan-in of 100 clients against socat. Prints the figures and the ratios.
#   bash bench/app_bench.sh [build-dir]      (configured with -DLANTERN_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target memory_touch app_windows app_connections app_fanin >/dev/null
bin=$build/bench
quiet() { grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR || true; }
# The seconds of a "total N s" or "all attached yes in N s" line.
seconds() { sed -n -e 's/^total \([0-9.]*\) s.*/\1/p' -e 's/^all attached *yes in \([0-9.]*\) s.*/\1/p' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs one platform: fresh memory alone, plain Qt windows, (offscreen) the client windows
# alone, then the program with 4096 real connections.
connections() { # platform-name, command prefix...
  local name=$1; shift
  echo "== fresh memory, as much as 4096 shown windows take"
  "$bin/memory_touch" 5 | tee "$out/memory-$name"
  echo
  echo "== 4096 plain Qt windows, 640x480 with two text edits and a button ($name)"
  "$@" "$bin/app_windows" --plain 4096 512 2>&1 | quiet | tee "$out/plain-$name"
  echo
  if [[ $name == offscreen ]]; then
    echo "== 4096 client windows created and shown one after another, without connections ($name)"
    "$@" "$bin/app_windows" 4096 512 2>&1 | quiet | tee "$out/windows"
    echo
  fi
  echo "== 4096 connections ($name)"
  "$@" "$bin/app_connections" 4096 2>&1 | quiet | tee "$out/connections-$name"
  echo "ratio: all 4096 attached and shown / 4096 plain windows shown = $(ratio "$(seconds "$out/connections-$name")" "$(seconds "$out/plain-$name")")"
  echo "ratio: all 4096 attached and shown / touching their memory alone = $(ratio "$(seconds "$out/connections-$name")" "$(seconds "$out/memory-$name")")"
  if [[ $name == offscreen ]]; then
    echo "ratio: 4096 client windows shown / 4096 plain windows shown = $(ratio "$(seconds "$out/windows")" "$(seconds "$out/plain-$name")")"
  fi
  echo
}

connections offscreen env QT_QPA_PLATFORM=offscreen
connections Xvfb xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb
echo "== fan-in, 100 clients x 10,000 lines (offscreen)"
QT_QPA_PLATFORM=offscreen "$bin/app_fanin" 100 10000 2>&1 | quiet
