#!/usr/bin/env bash
# Takes docs/client-window.png: a client window in a real conversation over loopback, on a
# virtual X display. Needs a build configured with -DLANTERN_BENCH=ON.
# Usage: bash docs/client-window-shot.sh [build folder, default: build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target app_screenshot >/dev/null
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$build/bench/app_screenshot" docs/client-window.png
echo "wrote docs/client-window.png"
