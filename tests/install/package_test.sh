#!/usr/bin/env bash
# Makes the Debian packages from the build tree, unpacks them into an empty root with dpkg -x
# (nothing is installed on the machine), runs the program from there and builds consumers
# against the unpacked core library.
set -euo pipefail
build=$1; here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

bash "$here/../../scripts/package.sh" --no-build "$build" >/dev/null
debs=("$build"/packages/*.deb)
declare -A deb
for f in "${debs[@]}"; do deb[$(dpkg-deb -f "$f" Package)]=$f; done
for p in lantern liblantern-core liblantern-widgets liblantern-dev; do
  [ -n "${deb[$p]:-}" ] || fail "no package $p"
done

# Dependencies as computed by dpkg-shlibdeps: the core library needs no Qt.
depends() { dpkg-deb -f "${deb[$1]}" Depends; }
[[ $(depends liblantern-core) == *libpcre2-8-0* ]] || fail "liblantern-core lacks libpcre2-8-0: $(depends liblantern-core)"
[[ $(depends liblantern-core) != *qt6* ]] || fail "liblantern-core depends on Qt: $(depends liblantern-core)"
[[ $(depends liblantern-widgets) == *libqt6widgets6* ]] || fail "liblantern-widgets lacks Qt: $(depends liblantern-widgets)"
for p in liblantern-core liblantern-widgets; do
  [[ $(depends lantern) == *"$p"* ]] || fail "lantern does not depend on $p: $(depends lantern)"
  [[ $(depends liblantern-dev) == *"$p"* ]] || fail "liblantern-dev does not depend on $p"
done

root=$work/root
for f in "${debs[@]}"; do dpkg -x "$f" "$root"; done
for f in usr/share/applications/lantern.desktop usr/share/icons/hicolor/scalable/apps/lantern.svg \
         usr/share/man/man1/lantern.1.gz usr/include/lantern/net/SocketHelper.h \
         usr/share/lantern/examples/pop3.rules usr/share/lantern/examples/lantern-pop3.service; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
# Each package names its licence in Debian's machine-readable form.
for p in lantern liblantern-core liblantern-widgets liblantern-dev; do
  grep -q '^License: Expat$' "$root/usr/share/doc/$p/copyright" || fail "/usr/share/doc/$p/copyright names no licence"
done
manual=$(zcat "$root/usr/share/man/man1/lantern.1.gz")
for option in version port terminal; do
  [[ $manual == *'.SH NAME'*"\\-\\-$option"* ]] || fail "manual page lacks --$option"
done
# Each library file lies in exactly one package: the versioned one in the runtime package,
# the bare link name in the development package.
core_files=$(dpkg-deb -c "${deb[liblantern-core]}"); dev_files=$(dpkg-deb -c "${deb[liblantern-dev]}")
[[ $core_files == *'/liblantern-core.so.'[0-9]* ]] || fail "core package lacks the library"
[[ $core_files != *'/liblantern-core.so -> '* ]] || fail "core package has the link name"
[[ $dev_files == *'/liblantern-core.so -> '* ]] || fail "dev package lacks the link name"

version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/lantern" --version)
[[ $version == "lantern $(dpkg-deb -f "${deb[lantern]}" Version | cut -d- -f1)" ]] \
  || fail "lantern --version said: $version"

# The widgets consumer is left to the install test: the same install rules make both trees.
bash "$here/consumers.sh" "$root/usr" "$work" core pkgconfig
echo "packages: built, unpacked, program and consumers passed"
