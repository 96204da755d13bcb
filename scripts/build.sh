#!/usr/bin/env bash
# Configures and builds Lantern into a build folder (default: build; --sanitize: build-sanitize;
# --tsan: build-tsan, the thread-using layers' tests only).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
args=()
for a in "$@"; do
  case "$a" in
    --sanitize) dir=build-sanitize; args+=(-DLANTERN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    --tsan) dir=build-tsan; args+=(-DLANTERN_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    --bench) args+=(-DLANTERN_BENCH=ON) ;;
    *) args+=("$a") ;;
  esac
done
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
