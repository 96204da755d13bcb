#!/usr/bin/env bash
# Takes docs/images/overview.png (the connection overview with a few hundred connections) and
# docs/images/hex-view.png (a client window's hex dump) on a virtual X display. Needs a build
# configured with -DLANTERN_BENCH=ON.
# Usage: bash docs/workbench-shot.sh [build folder, default: build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target app_workbench_shot >/dev/null
mkdir -p docs/images
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$build/bench/app_workbench_shot" \
  docs/images/overview.png docs/images/hex-view.png 300
echo "wrote docs/images/overview.png and docs/images/hex-view.png"
