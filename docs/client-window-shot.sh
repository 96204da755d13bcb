#!/usr/bin/env bash
# Takes docs/client-window.png (English) and docs/client-window-ja.png (Japanese): a client
# window in a real conversation over loopback, on a virtual X display. Needs a build
# configured with -DLANTERN_BENCH=ON.
# Usage: bash docs/client-window-shot.sh [build folder, default: build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target app_screenshot lantern_lrelease >/dev/null
for language in en ja; do
  out=docs/client-window$([ $language = en ] || echo "-$language").png
  LANTERN_LANG=$language xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb \
    "$build/bench/app_screenshot" "$out"
  echo "wrote $out"
done
