#!/usr/bin/env bash
# The server program's benchmarks: window creation, 4096 real connections (offscreen, then once
# on a real X server under Xvfb) and the fan-in of 100 clients against socat. Prints the figures.
#   bash bench/app_bench.sh [build-dir]      (configured with -DLANTERN_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target app_windows app_connections app_fanin >/dev/null
bin=$build/bench
quiet() { grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR; }

echo "== client windows created and shown one after another (offscreen)"
QT_QPA_PLATFORM=offscreen "$bin/app_windows" 4096 512 2>&1 | quiet
echo
echo "== 4096 connections (offscreen)"
QT_QPA_PLATFORM=offscreen "$bin/app_connections" 4096 2>&1 | quiet
echo
echo "== 4096 connections (Xvfb)"
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$bin/app_connections" 4096 2>&1 | quiet
echo
echo "== fan-in, 100 clients x 10,000 lines (offscreen)"
QT_QPA_PLATFORM=offscreen "$bin/app_fanin" 100 10000 2>&1 | quiet
