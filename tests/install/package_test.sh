#!/usr/bin/env bash
# Makes the Debian packages from the build tree, unpacks them into empty roots with dpkg -x
# (nothing is installed on the machine), runs the programs from there and builds consumers
# against the core packages alone.
set -euo pipefail
build=$1; here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

bash "$here/../../scripts/package.sh" --no-build "$build" >/dev/null
debs=("$build"/packages/*.deb)
declare -A deb listing
for f in "${debs[@]}"; do
  p=$(dpkg-deb -f "$f" Package); deb[$p]=$f
  listing[$p]=$(dpkg-deb -c "$f" | awk '{print $6}' | sed 's|^\./||')
done
contents() { echo "${listing[$1]}"; }

# The runtime packages are named after the sonames of their libraries.
core=; widgets=
for p in "${!deb[@]}"; do
  [[ $p =~ ^liblantern-core[0-9]+$ ]] && core=$p
  [[ $p =~ ^liblantern-widgets[0-9]+$ ]] && widgets=$p
done
[ -n "$core" ] && [ -n "$widgets" ] || fail "no versioned runtime packages among: ${!deb[*]}"
for p in lantern lantern-tools liblantern-core-dev liblantern-widgets-dev; do
  [ -n "${deb[$p]:-}" ] || fail "no package $p among: ${!deb[*]}"
done
version=$(dpkg-deb -f "${deb[lantern]}" Version)

root=$work/root
for f in "${debs[@]}"; do dpkg -x "$f" "$root"; done
for lib in "$core" "$widgets"; do
  file=$(contents "$lib" | grep -o '/liblantern-[a-z]*\.so\.[0-9.]*$' | sort | tail -1)
  [ -n "$file" ] || fail "$lib holds no library"
  soname=$(readelf -d "$root/usr/lib/"*"$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$(echo "$soname" | sed -E 's/\.so\.([0-9]+)$/\1/')" = "$lib" ] \
    || fail "package $lib holds soname $soname"
done

# Dependencies: dpkg-shlibdeps' for the binaries, the component ones between the packages.
depends() { dpkg-deb -f "${deb[$1]}" Depends; }
has() { [[ ", $(depends "$1"), " == *", $2"[\ ,]* ]] || fail "$1 does not depend on $2: $(depends "$1")"; }
lacks() { [[ $(depends "$1") != *"$2"* ]] || fail "$1 depends on $2: $(depends "$1")"; }
has "$core" libpcre2-8-0;                       lacks "$core" qt6
has "$widgets" libqt6widgets6;                  has "$widgets" "$core (= $version)"
has liblantern-core-dev "$core (= $version)";   lacks liblantern-core-dev qt6
has liblantern-widgets-dev "liblantern-core-dev (= $version)"
has liblantern-widgets-dev "$widgets (= $version)"
has liblantern-widgets-dev qt6-base-dev
has lantern "$core (= $version)";               has lantern "$widgets (= $version)"
has lantern-tools "$core (= $version)";         has lantern-tools "$widgets (= $version)"
has lantern "lantern-l10n (= $version)";        has lantern-tools "lantern-l10n (= $version)"
for p in "$core" "$widgets"; do
  [[ $(dpkg-deb -I "${deb[$p]}") != *postinst* ]] || fail "$p calls ldconfig from a maintainer script; its trigger does that"
done

# The headers split along the Qt line; each library file lies in exactly one package.
header_layers() { contents "$1" | grep -o '^usr/include/lantern/[a-z]*/[^/]*\.h$' | cut -d/ -f4 | sort -u | xargs; }
[ "$(header_layers liblantern-core-dev)" = "mail mime net platform text web" ] \
  || fail "liblantern-core-dev headers: $(header_layers liblantern-core-dev)"
[ "$(header_layers liblantern-widgets-dev)" = "ddx ole toolkit" ] \
  || fail "liblantern-widgets-dev headers: $(header_layers liblantern-widgets-dev)"
for entry in 'liblantern-core-dev lib/[^/]*/liblantern-core\.so' \
             'liblantern-core-dev lib/[^/]*/pkgconfig/lantern-core\.pc' \
             'liblantern-core-dev lib/[^/]*/cmake/Lantern/LanternConfig\.cmake' \
             'liblantern-core-dev lib/[^/]*/cmake/Lantern/LanternCoreTargets\.cmake' \
             'liblantern-widgets-dev lib/[^/]*/liblantern-widgets\.so' \
             'liblantern-widgets-dev lib/[^/]*/cmake/Lantern/LanternWidgetsTargets\.cmake'; do
  read -r p pattern <<<"$entry"
  owners=$(for q in "${!deb[@]}"; do
             [ "$(contents "$q" | grep -cx "usr/$pattern")" = 0 ] || echo "$q"; done | xargs)
  [ "$owners" = "$p" ] || fail "usr/$pattern is in [$owners], not in $p alone"
done
[[ $(contents "$core") == *liblantern-core.so.[0-9]* ]] || fail "$core lacks the library"

# Every program runs from the unpacked packages and has a manual page that renders cleanly.
upstream=${version%-*}
for p in lantern lantern-tools; do
  for program in $(contents "$p" | sed -n 's|^usr/bin/||p'); do
    run=(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program")
    said=$("${run[@]}" --version </dev/null) || fail "$program --version failed"
    [ "$said" = "$program $upstream" ] || fail "$program --version said: $said"
    [ -n "$("${run[@]}" --help </dev/null)" ] || fail "$program --help printed nothing"
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || fail "$program has no manual page"
    if command -v man >/dev/null; then
      warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || fail "man $program failed: $warnings"
      [ -z "$warnings" ] || fail "man $program warns: $warnings"
    fi
  done
done
[ -n "${said:-}" ] || fail "no programs in the packages"
# The catalogues are found where the packages put them: each program speaks Japanese when
# asked, without a word of a missing catalogue.
for program in lantern lantern-mime-tree; do
  spoken=$(LANTERN_LANG=ja "$root/usr/bin/$program" --help 2>&1 </dev/null) || true
  [[ $spoken == *使い方* && $spoken != *"no catalogue"* ]] || fail "$program does not speak Japanese: $spoken"
done

# The README and the examples are documentation; the unit names the rules file where it lies.
doc=$root/usr/share/doc/lantern
for f in README.md examples/pop3.rules examples/smtp.rules examples/lantern-pop3.service; do
  [ -f "$doc/$f" ] || fail "missing /usr/share/doc/lantern/$f"
done
rules=$(sed -n 's/^ExecStart=.*--rules \([^ ]*\).*/\1/p' "$doc/examples/lantern-pop3.service")
[ -n "$rules" ] && [ -f "$root$rules" ] || fail "the unit's rules file ${rules:-(none)} is not in the package"
for f in usr/share/applications/lantern.desktop usr/share/icons/hicolor/scalable/apps/lantern.svg; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
for p in "${!deb[@]}"; do
  grep -q '^License: Expat$' "$root/usr/share/doc/$p/copyright" || fail "/usr/share/doc/$p/copyright names no licence"
done

# The core development package alone: the CMake package finds core without the widgets
# targets or Qt, says plainly that widgets is missing, and the .pc file names plain paths.
core_root=$work/core-root
dpkg -x "${deb[$core]}" "$core_root"; dpkg -x "${deb[liblantern-core-dev]}" "$core_root"
pc=$(find "$core_root" -name lantern-core.pc -print -quit)
libdir=${pc#"$core_root"}; libdir=${libdir%/pkgconfig/*}
for v in "prefix /usr" "includedir /usr/include" "libdir $libdir"; do
  read -r name want <<<"$v"
  [ "$(PKG_CONFIG_PATH=${pc%/*} pkg-config --variable="$name" lantern-core)" = "$want" ] \
    || fail "lantern-core.pc: $name is not $want"
done
PKG_CONFIG_SYSROOT_DIR=$core_root bash "$here/consumers.sh" "$core_root/usr" "$work" core pkgconfig
mkdir -p "$work/want-widgets"
echo 'cmake_minimum_required(VERSION 3.25)
project(WantWidgets LANGUAGES CXX)
find_package(Lantern REQUIRED COMPONENTS widgets)' >"$work/want-widgets/CMakeLists.txt"
if out=$(cmake -S "$work/want-widgets" -B "$work/want-widgets/build" -G Ninja \
           -DCMAKE_PREFIX_PATH="$core_root/usr" 2>&1); then
  fail "widgets was found with only liblantern-core-dev unpacked"
fi
[[ $out == *liblantern-widgets-dev* ]] || fail "no word of the missing widgets package: $out"
echo "packages: built, unpacked, programs, documents and consumers passed"
