#!/usr/bin/env bash
# Every text the sources show goes through a catalogue, and each catalogue translates every
# one: lupdate run over the sources into copies of the catalogues must find nothing new
# (unfinished), nothing gone (vanished) and nothing changed.
# Usage: catalogues_test.sh LUPDATE CATALOGUE.ts... -- LUPDATE-ARGUMENTS...
set -euo pipefail
lupdate=$1; shift
catalogues=()
while [ "$1" != "--" ]; do catalogues+=("$1"); shift; done
shift
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
copies=()
for ts in "${catalogues[@]}"; do cp "$ts" "$work/"; copies+=("$work/${ts##*/}"); done
"$lupdate" "$@" -ts "${copies[@]}" >"$work/lupdate.log" 2>&1 || { cat "$work/lupdate.log"; exit 1; }
status=0
for i in "${!catalogues[@]}"; do
  copy=${copies[$i]}
  if grep -q 'type="\(unfinished\|vanished\|obsolete\)"' "$copy"; then
    echo "FAIL: ${catalogues[$i]##*/} is not up to date with the sources (run: ninja lantern_lupdate, then translate):"
    grep -B3 'type="\(unfinished\|vanished\|obsolete\)"' "$copy" | grep '<source>' | head -20
    status=1
  elif ! cmp -s "${catalogues[$i]}" "$copy"; then
    echo "FAIL: ${catalogues[$i]##*/} differs from what lupdate makes of the sources:"
    diff "${catalogues[$i]}" "$copy" | head -20
    status=1
  fi
done
[ $status -eq 0 ] && echo "catalogues complete: ${catalogues[*]##*/}"
exit $status
