#!/usr/bin/env bash
# Builds and runs programs outside the project against an installed Lantern under PREFIX:
# a core-only CMake consumer with Qt out of reach, a widgets consumer, and a pkg-config build.
# Each includes every installed header of its libraries by its lantern/ name.
# Usage: consumers.sh PREFIX WORKDIR [core|widgets|pkgconfig ...]  (default: all three)
# The .pc file names the prefix it was installed for: for a package unpacked elsewhere, set
# PKG_CONFIG_SYSROOT_DIR to the folder it was unpacked into.
set -euo pipefail
prefix=$1; work=$2; shift 2; here=$(cd "$(dirname "$0")" && pwd)
wanted=" ${*:-core widgets pkgconfig} "
core_layers="platform text net mime mail web"
fail() { echo "FAIL: $*" >&2; exit 1; }

headers=$prefix/include/lantern
[ -d "$headers" ] || fail "no headers under $headers"
# One translation unit that includes every installed header of the given layers.
all_headers() {
  local out=$1; shift
  : >"$out"
  for layer in "$@"; do
    for h in "$headers/$layer"/*.h; do
      if [ -e "$h" ]; then echo "#include <lantern/$layer/${h##*/}>" >>"$out"; fi
    done
  done
}
widget_layers=$(cd "$headers" && for d in */; do d=${d%/}; [[ " $core_layers " == *" $d "* ]] || echo "$d"; done)

# The core headers reach neither Qt nor PCRE2.
for layer in $core_layers; do
  [ -d "$headers/$layer" ] || continue
  if grep -nE '#\s*include\s*[<"](Q[A-Za-z]+|pcre2\.h)[>"]' "$headers/$layer"/*.h; then
    fail "a core header includes Qt or PCRE2"
  fi
done

build_consumer() { # NAME CMAKE-ARGS...
  local name=$1; shift
  mkdir -p "$work/$name"
  cmake -S "$here/$name" -B "$work/$name" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "$@" \
    >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; fail "$name consumer: configure"; }
  cmake --build "$work/$name" >>"$work/$name.log" 2>&1 || { cat "$work/$name.log"; fail "$name consumer: build"; }
}

if [[ $wanted == *" core "* ]]; then
  mkdir -p "$work/core"
  all_headers "$work/core/all_headers.cpp" $core_layers
  build_consumer core -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
  [ "$("$work/core/consumer")" = INSTALLED ] || fail "core consumer output"
fi

if [[ $wanted == *" widgets "* ]]; then
  mkdir -p "$work/widgets"
  all_headers "$work/widgets/all_headers.cpp" $widget_layers
  build_consumer widgets
  [ "$(QT_QPA_PLATFORM=offscreen "$work/widgets/consumer")" = WIDGETS ] || fail "widgets consumer output"
fi

[[ $wanted == *" pkgconfig "* ]] || { echo "consumers passed:$wanted"; exit 0; }
pc=$(find "$prefix" -name lantern-core.pc -print -quit)
[ -n "$pc" ] || fail "no lantern-core.pc"
export PKG_CONFIG_PATH=${pc%/*}
flags=$(pkg-config --cflags --libs lantern-core) || fail "pkg-config lantern-core"
[[ $flags != *PCRE2* ]] || fail "pkg-config flags carry a PCRE2 setting: $flags"
# shellcheck disable=SC2086
c++ -std=c++20 -o "$work/pkgconfig-consumer" "$here/core/main.cpp" $flags \
  || fail "pkg-config consumer: build"
libdir=$(pkg-config --variable=libdir lantern-core)
[ "$(LD_LIBRARY_PATH=$libdir "$work/pkgconfig-consumer")" = INSTALLED ] || fail "pkg-config consumer output"
echo "consumers passed:$wanted"
