#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds and runs consumer programs against it.
set -euo pipefail
build=$1; here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
bash "$here/consumers.sh" "$work/prefix" "$work"
