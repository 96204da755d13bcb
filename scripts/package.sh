#!/usr/bin/env bash
# Makes the Debian packages (lantern, lantern-l10n, lantern-tools, liblantern-core0, liblantern-widgets0,
# liblantern-core-dev, liblantern-widgets-dev) from a build tree, default build/, into
# BUILD/packages. The packages take what the build tree installs; the tree is only brought up
# to date first (built from scratch if it is missing).
# --lintian: also check the packages with lintian (installed first if missing).
# --no-build: package the tree as it is (the test suite does so while other tests use it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build; lint=0; update=1
for a in "$@"; do
  case "$a" in
    --lintian) lint=1 ;;
    --no-build) update=0 ;;
    *) build=$a ;;
  esac
done
if [ "$update" = 1 ]; then
  if [ "$build" = build ]; then
    bash scripts/build.sh >&2
  else
    cmake --build "$build" >&2
  fi
fi
[ -f "$build/CPackConfig.cmake" ] || { echo "package: $build is not a configured build tree" >&2; exit 1; }
build=$(cd "$build" && pwd)
out=$build/packages
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$build/package.log" 2>&1 \
  || { cat "$build/package.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
# CPack writes a postinst and postrm calling ldconfig into each library package and has no
# setting against it; the packages' ldconfig trigger already does that work once per dpkg run,
# so the scripts are taken out, as Debian's own library packages do.
for deb in "$out"/liblantern-*[0-9]_*.deb; do
  unpacked=$(mktemp -d) && chmod 755 "$unpacked"
  dpkg-deb -R "$deb" "$unpacked"
  rm -f "$unpacked/DEBIAN/postinst" "$unpacked/DEBIAN/postrm"
  dpkg-deb -Zxz --root-owner-group -b "$unpacked" "$deb" >/dev/null
  rm -rf "$unpacked"
done
ls "$out"/*.deb

if [ "$lint" = 1 ]; then
  if ! command -v lintian >/dev/null; then
    apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends lintian >/dev/null
  fi
  lintian --fail-on error --allow-root --display-info "$out"/*.deb
fi
