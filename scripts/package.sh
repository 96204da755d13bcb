#!/usr/bin/env bash
# Makes the Debian packages (lantern, liblantern-core, liblantern-widgets, liblantern-dev) from a
# build tree, default build/ (built first if it is not there), into BUILD/packages.
# Nothing is compiled again: the packages take what the build tree installs.
# --lintian: also check the packages with lintian (installed first if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build; lint=0
for a in "$@"; do
  case "$a" in
    --lintian) lint=1 ;;
    *) build=$a ;;
  esac
done
[ -f "$build/CPackConfig.cmake" ] || bash scripts/build.sh
build=$(cd "$build" && pwd)
out=$build/packages
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$build/package.log" 2>&1 \
  || { cat "$build/package.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb

if [ "$lint" = 1 ]; then
  if ! command -v lintian >/dev/null; then
    apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends lintian >/dev/null
  fi
  lintian --fail-on error --allow-root --display-info "$out"/*.deb
fi
