#!/usr/bin/env bash
# The server program's benchmarks: window creation, 4096 real connections (offscreen, then once
# on a real X server under Xvfb), each beside plain Qt windows created and shown in the same run;
# the fan-in of 100 clients against socat; floods from 1 and from 100 clients. Prints the
# figures and the ratios.
#   bash bench/app_bench.sh [build-dir [part...]]   (configured with -DLANTERN_BENCH=ON)
# Parts: connections, fanin, flood, lfflood, workbench, cycles (all by default). FLOOD_SECONDS sets the flood
# time (60). The workbench part runs the fan-in and the 4096 connections (offscreen) with and
# without the connection overview open and transcripts written, back to back.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
parts=${*:-connections fanin flood lfflood workbench cycles}
wants() { [[ " $parts " == *" $1 "* ]]; }
flood_seconds=${FLOOD_SECONDS:-60}
cmake --build "$build" --target memory_touch app_windows app_connections app_fanin app_flood app_cycles >/dev/null
bin=$build/bench
quiet() { grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR || true; }
# The seconds of a "total N s" or "all attached yes in N s" line.
seconds() { sed -n -e 's/^total \([0-9.]*\) s.*/\1/p' -e 's/^all attached *yes in \([0-9.]*\) s.*/\1/p' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The "ms per window" of the last block of attachments over that of the first.
block_ratio() { awk 'NF == 3 && $1 ~ /^[0-9]+$/ { if (!first) first = $3; last = $3 } END { printf "%.2f", last / first }' "$1"; }
per_connection() { sed -n 's/^peak memory .*, \([0-9.]*\) MB per connection.*/\1/p' "$1"; }
per_window() { sed -n 's/^total .*, \([0-9.]*\) MB per window.*/\1/p' "$1"; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs one platform: fresh memory alone, plain Qt windows, (offscreen) the client windows
# alone, then the program with 4096 real connections.
connections() { # platform-name, command prefix...
  local name=$1; shift
  echo "== fresh memory, as much as 4096 shown windows take"
  "$bin/memory_touch" 5 | tee "$out/memory-$name"
  echo
  echo "== 4096 plain Qt windows, 640x480 with two text edits and a button ($name)"
  "$@" "$bin/app_windows" --plain 4096 512 2>&1 | quiet | tee "$out/plain-$name"
  echo
  if [[ $name == offscreen ]]; then
    echo "== 4096 client windows created and shown one after another, without connections ($name)"
    "$@" "$bin/app_windows" 4096 512 2>&1 | quiet | tee "$out/windows"
    echo
  fi
  echo "== 4096 connections ($name)"
  "$@" "$bin/app_connections" 4096 2>&1 | quiet | tee "$out/connections-$name"
  echo "ratio: all 4096 attached and shown / 4096 plain windows shown = $(ratio "$(seconds "$out/connections-$name")" "$(seconds "$out/plain-$name")") (goal: 1 or less)"
  echo "ratio: time per window, last 512 / first 512 = $(block_ratio "$out/connections-$name") (goal: 1.3 or less; plain windows of this run: $(block_ratio "$out/plain-$name"))"
  echo "memory per connection: $(per_connection "$out/connections-$name") MB; per plain window: $(per_window "$out/plain-$name") MB (goal: at most 0.1 MB more)"
  echo "ratio: all 4096 attached and shown / touching their memory alone = $(ratio "$(seconds "$out/connections-$name")" "$(seconds "$out/memory-$name")")"
  if [[ $name == offscreen ]]; then
    echo "ratio: 4096 client windows shown / 4096 plain windows shown = $(ratio "$(seconds "$out/windows")" "$(seconds "$out/plain-$name")")"
    echo
    echo "== 4096 connections, client windows as tabs of one window ($name)"
    "$@" "$bin/app_connections" --tabs 4096 2>&1 | quiet | tee "$out/tabs-$name"
    echo "ratio: all 4096 attached as tabs / 4096 plain windows shown = $(ratio "$(seconds "$out/tabs-$name")" "$(seconds "$out/plain-$name")") (goal: 0.5 or less)"
    echo "ratio: memory per connection as tabs / 0.25 MB = $(ratio "$(per_connection "$out/tabs-$name")" 0.25) (goal: 1 or less)"
  fi
  echo
}

if wants connections; then
  connections offscreen env QT_QPA_PLATFORM=offscreen
  connections Xvfb xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb
fi

# The machine is shared: socat and the program run back to back three times, and the median of
# the three ratios is the figure.
if wants fanin; then
  echo "== fan-in, 100 clients x 10,000 lines (offscreen), three runs"
  for run in 1 2 3; do
    QT_QPA_PLATFORM=offscreen "$bin/app_fanin" 100 10000 2>&1 | quiet | tee "$out/fanin-$run"
    QT_QPA_PLATFORM=offscreen "$bin/app_fanin" --line-by-line 100 10000 2>&1 | quiet > "$out/lines-$run" || true
    batched=$(sed -n 's/^lantern, every line *shown in \([0-9.]*\) s.*/\1/p' "$out/fanin-$run")
    single=$(sed -n 's/^lantern, every line *shown in \([0-9.]*\) s.*/\1/p' "$out/lines-$run")
    echo "line by line, as before batches: $(grep '^ratio lantern/socat' "$out/lines-$run")"
    echo "ratio: lines in batches / line by line = $(ratio "${batched:-0}" "${single:-1}")"
    echo
  done
  median=$(sed -n 's/^ratio lantern\/socat *\([0-9.]*\).*/\1/p' "$out"/fanin-* | sort -n | sed -n 2p)
  stall=$(sed -n 's/^longest window stall *\([0-9]*\) ms.*/\1/p' "$out"/fanin-* | sort -n | tail -1)
  # The handshake pause is a fixed wait of each connection before it reads; where socat is
  # fast it alone can be more than three times socat's whole run, so the figure without it
  # is printed beside.
  unpaused=$(for f in "$out"/fanin-*; do
    awk '/^socat to/ { s = $4 } /^lantern, every line/ { t = $6; h = $9 } END { printf "%.2f\n", (t - h) / s }' \
      FS='[ ()]+' "$f"; done | sort -n | sed -n 2p)
  echo "ratio: fan-in lantern/socat, median of three = $median (goal: 3 or less; without the handshake pause: $unpaused)"
  echo "ratio: longest window stall / 100 ms = $(ratio "${stall:-0}" 100) (goal: 1 or less)"
  echo
fi

if wants flood; then
  for clients in 1 100; do
    echo "== flood, $clients client(s) sending as fast as they can for $flood_seconds s (offscreen)"
    QT_QPA_PLATFORM=offscreen "$bin/app_flood" "$clients" "$flood_seconds" 2>&1 | quiet | tee "$out/flood-$clients"
    peak=$(sed -n 's/^peak memory (VmHWM) *\([0-9]*\) MB.*/\1/p' "$out/flood-$clients")
    echo "ratio: peak memory / 300 MB = $(ratio "$peak" 300) (goal: below 1)"
    echo
  done
fi

# One client sends lines that end with a bare LF, as nc without -C does: none of them ends a
# line, so the program shows them as bytes waiting for their line end and cuts them at the
# read buffer's bound. Memory must stay bounded all the same.
if wants lfflood; then
  echo "== flood, one client sending 1 GB of lines ended by a bare LF (offscreen, the program itself)"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  QT_QPA_PLATFORM=offscreen "$build/lantern" --port "$port" --bind 127.0.0.1 >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do nc -z 127.0.0.1 "$port" 2>/dev/null && break; sleep 0.1; done
  started=$(date +%s.%N)
  # yes ends by SIGPIPE: outside the pipeline, so that pipefail does not take it for a failure.
  head -c 1000000000 < <(yes 'a line that nc sent without its CR, as nc does without -C ...........') \
    | nc -N 127.0.0.1 "$port" >/dev/null
  took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  peak=$(awk '/^VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$pid" || true
  echo "sent and taken in      $took s"
  echo "peak memory (VmHWM)    $peak MB"
  echo "ratio: peak memory / 300 MB = $(ratio "$peak" 300) (goal: below 1)"
  echo
fi

if wants workbench; then
  transcripts=$out/transcripts
  echo "== fan-in, 100 clients x 10,000 lines (offscreen): plain, then overview open and transcripts on; three runs"
  for run in 1 2 3; do
    QT_QPA_PLATFORM=offscreen "$bin/app_fanin" 100 10000 2>&1 | quiet > "$out/wb-plain-$run" || true
    rm -rf "$transcripts"; mkdir -p "$transcripts"
    QT_QPA_PLATFORM=offscreen "$bin/app_fanin" --overview --transcripts "$transcripts" 100 10000 2>&1 | quiet | tee "$out/wb-on-$run" || true
    plainStall=$(sed -n 's/^longest window stall *\([0-9]*\) ms.*/\1/p' "$out/wb-plain-$run")
    echo "longest window stall without them: ${plainStall:-?} ms"
    plain=$(sed -n 's/^lantern, every line *shown in \([0-9.]*\) s.*/\1/p' "$out/wb-plain-$run")
    on=$(sed -n 's/^lantern, every line *shown in \([0-9.]*\) s.*/\1/p' "$out/wb-on-$run")
    echo "transcript files $(ls "$transcripts" | wc -l), $(du -sm "$transcripts" | cut -f1) MB"
    echo "ratio: fan-in with overview and transcripts / plain = $(ratio "${on:-0}" "${plain:-1}")"
    echo
  done
  median=$(sed -n 's/^ratio lantern\/socat *\([0-9.]*\).*/\1/p' "$out"/wb-on-* | sort -n | sed -n 2p)
  stall=$(sed -n 's/^longest window stall *\([0-9]*\) ms.*/\1/p' "$out"/wb-on-* | sort -n | tail -1)
  echo "ratio: fan-in lantern/socat with overview and transcripts, median of three = $median (goal: 4 or less)"
  echo "ratio: longest window stall with overview and transcripts / 100 ms = $(ratio "${stall:-0}" 100) (goal: 1 or less)"
  echo
  echo "== 4096 connections (offscreen): plain, then overview open and transcripts on"
  QT_QPA_PLATFORM=offscreen "$bin/app_connections" 4096 2>&1 | quiet > "$out/wb-conn-plain" || true
  grep -e '^all attached' -e '^peak memory' "$out/wb-conn-plain" | sed 's/^/without them: /' 
  rm -rf "$transcripts"; mkdir -p "$transcripts"
  QT_QPA_PLATFORM=offscreen "$bin/app_connections" --overview --transcripts "$transcripts" 4096 2>&1 | quiet | tee "$out/wb-conn-on" || true
  echo "transcript files $(ls "$transcripts" | wc -l)"
  echo "ratio: all 4096 attached, overview and transcripts / plain = $(ratio "$(seconds "$out/wb-conn-on")" "$(seconds "$out/wb-conn-plain")")"
  echo
fi

# Clients that connect, send a line and close at once: windows pile up closed and hidden, and
# must not keep what they no longer show.
if wants cycles; then
  echo "== 2000 connect/close cycles with a line each (offscreen)"
  QT_QPA_PLATFORM=offscreen "$bin/app_cycles" 2000 2>&1 | quiet | tee "$out/cycles"
  resident=$(sed -n 's/^resident at end *\([0-9.]*\) MB.*/\1/p' "$out/cycles")
  growth=$(sed -n 's/^growth a cycle *\(-\?[0-9.]*\) KiB.*/\1/p' "$out/cycles")
  echo "ratio: resident at the end / 300 MB = $(ratio "${resident:-0}" 300) (goal: 1 or less)"
  echo "ratio: growth a cycle / 2 KiB = $(ratio "${growth:-0}" 2) (goal: 1 or less)"
  echo
fi
