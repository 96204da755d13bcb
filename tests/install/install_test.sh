#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds and runs a consumer program against it.
set -euo pipefail
build=$1; source=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" | grep -qx INSTALLED
echo "1 passed, 0 failed"
