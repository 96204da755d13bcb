#!/usr/bin/env bash
# Takes docs/main-window.png (English) and docs/main-window-ja.png (Japanese): the main window
# on a virtual X display (no window manager, so no title bar), cropped to the window's client
# area at (372, 200), 252 x 45.
# Usage: bash docs/screenshot.sh [build folder, default: build]
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build}")/lantern"
if [ -z "${LANTERN_SHOT_INSIDE:-}" ]; then
  LANTERN_SHOT_INSIDE=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "${1:-build}"
fi
for language in en ja; do
  out=docs/main-window$([ $language = en ] || echo "-$language").png
  "$program" --language "$language" & pid=$!
  sleep 3
  import -window root -crop 252x45+372+200 +repage "$out"
  kill "$pid"; wait "$pid" || true
  echo "wrote $out"
done
