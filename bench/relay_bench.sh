#!/usr/bin/env bash
# The relay benchmarks, in one run, each ratio against its peer of the same run:
#   lines   MIB (1 GiB) of numbered 78-byte lines (CR LF included: a mail body's Base64 lines)
#           through the program relaying (--relay), its connection's window shown (offscreen),
#           against socat TCP-LISTEN:PORT TCP:127.0.0.1:PORT; both ways: "up" the client sends
#           and the server behind the relay takes, "down" the reverse. One child process is
#           client and server for both relays (bench/app_relay.cpp) and checks every byte; the
#           program's time also waits for its window to show the last line (a relay does not
#           wait for its window: lines it has no room for go on unseen, and it shows the last
#           of them once the flood pauses). Up, the program
#           also runs without --relay, the same lines shown and going nowhere: what the relay
#           itself costs beside what showing the lines costs. RUNS runs back to back; the
#           figure is the best run of each, with the median of the runs' ratios beside.
#   raw     the same with random bytes, which the window shows as few long rows (client's
#           side: a CR LF every 64 KiB or so) or rows of some 256 bytes (server's: a LF).
#   fanin   the fan-in (100 clients x 10,000 lines, offscreen) through the relay, to a socat
#           that drops what comes, against the same fan-in served directly; median of
#           FANIN_RUNS. Direct, the time until every window shows every line; relayed, until
#           every window shows its client's last line (the rest in order, or named unshown).
# Without --relay the program's connection threads run at the lowest priority (nice 19), so
# that the window thread always comes first; relaying, they keep their priority (a relay does
# not wait for its window). The processor time, printed beside each ratio (the program's whole
# process, its window thread included; socat's process), shows the cost apart from the load.
#   bash bench/relay_bench.sh [build-dir [part...]]   (configured with -DLANTERN_BENCH=ON)
# Parts: lines, raw, fanin (all by default). MIB (1024), RUNS (3), FANIN_RUNS (5) and
# PLATFORM (offscreen; xvfb: the windows on a real X server under Xvfb) change the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
parts=${*:-lines raw fanin}
wants() { [[ " $parts " == *" $1 "* ]]; }
mib=${MIB:-1024}
runs=${RUNS:-3}
fanin_runs=${FANIN_RUNS:-5}
platform=${PLATFORM:-offscreen}
command -v socat >/dev/null || { echo "socat is needed" >&2; exit 1; }
cmake --build "$build" --target app_relay app_fanin >/dev/null
bin=$build/bench
quiet() { grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR || true; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
value() { sed -n "s/^$1  *\([^ ]*\).*/\1/p" "$2"; } # name file
best() { sort -n | head -1; }
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
mibps() { awk -v m="$mib" -v s="$1" 'BEGIN { printf "%.0f", m / (s > 0 ? s : 0.001) }'; }
windows() { # the windows' platform for the command that follows
  if [[ $platform == xvfb ]]; then
    xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$@"
  else
    env QT_QPA_PLATFORM=offscreen "$@"
  fi
}

work=$(mktemp -d /tmp/lantern-relay-bench.XXXXXX)
sink=
trap '[[ -n $sink ]] && kill "$sink" 2>/dev/null; rm -rf "$work"' EXIT
# The program keeps its settings here, not in the user's folder: no saved rules or greeting.
export XDG_CONFIG_HOME=$work/config
echo "relay benchmarks: $mib MiB a transfer, $runs runs; windows $platform; load average $(cut -d' ' -f1-2 /proc/loadavg)"
echo
summary=()

# $1: lines|raw, $2: up|down. Runs app_relay RUNS times and prints each run and the ratios.
transfer() {
  local shape=$1 way=$2 run out extra=()
  [[ $way == up ]] && extra=(--direct)
  echo "== $way, $mib MiB of $([[ $shape == lines ]] && echo "78-byte lines" || echo "random bytes"): lantern relaying (window shown, $platform) and socat TCP-LISTEN TCP, $runs runs"
  for run in $(seq "$runs"); do
    out=$work/$shape-$way-$run
    windows "$bin/app_relay" --shape "$shape" "${extra[@]}" "$way" "$mib" 2>&1 | quiet >"$out" || echo "(run $run failed: $(grep '_ok .*NO' "$out" | tr -s ' ' | paste -sd ';'))"
    for who in socat lantern direct; do
      [[ -n $(value "${who}_seconds" "$out") ]] || continue
      local s; s=$(value "${who}_seconds" "$out")
      printf '%-5s %-5s %-8s run %d: %6.2f s %5s MiB/s  processor %6.2f s  peak %7s KiB%s\n' "$shape" "$way" \
        "$([[ $who == direct ]] && echo "no relay" || echo "$who")" "$run" "$s" "$(mibps "$s")" \
        "$(value "${who}_cpu" "$out")" "$(value "${who}_peak_kib" "$out")" \
        "$([[ $who != socat ]] && echo "  window shown $(value "${who}_window_shown" "$out"), every byte $(value "${who}_ok" "$out")")"
    done
  done
  local files=("$work/$shape-$way"-*)
  local ours theirs ours_cpu theirs_cpu pairs line
  ours=$(for f in "${files[@]}"; do value lantern_seconds "$f"; done | best)
  theirs=$(for f in "${files[@]}"; do value socat_seconds "$f"; done | best)
  ours_cpu=$(for f in "${files[@]}"; do value lantern_cpu "$f"; done | median)
  theirs_cpu=$(for f in "${files[@]}"; do value socat_cpu "$f"; done | median)
  pairs=$(for f in "${files[@]}"; do ratio "$(value socat_seconds "$f")" "$(value lantern_seconds "$f")"; echo; done | median)
  line="ratio: $shape $way $mib MiB through the relay, lantern throughput / socat's = $(ratio "$theirs" "$ours") (goal: 0.8 or more; best of $runs: lantern $(mibps "$ours") MiB/s, socat $(mibps "$theirs") MiB/s; median of the runs' ratios $pairs; processor time lantern/socat $(ratio "$ours_cpu" "$theirs_cpu"))"
  echo "$line"
  summary+=("$line")
  if [[ $way == up ]]; then
    local direct direct_cpu
    direct=$(for f in "${files[@]}"; do value direct_seconds "$f"; done | best)
    direct_cpu=$(for f in "${files[@]}"; do value direct_cpu "$f"; done | median)
    line="ratio: $shape $way, relaying / the same lines shown without the relay: time $(ratio "$ours" "$direct"), processor time $(ratio "$ours_cpu" "$direct_cpu") (no goal: what the relay adds; without it $(mibps "$direct") MiB/s, processor $(ratio "$direct_cpu" "$theirs_cpu") x socat's)"
    echo "$line"
    summary+=("$line")
  fi
  echo
}

if wants lines; then
  transfer lines up
  transfer lines down
fi
if wants raw; then
  transfer raw up
  transfer raw down
fi

# The machine is shared: direct and relayed run back to back, and the median of the ratios is
# the figure. Each run includes the fixed pause after every connection's handshake, so the
# ratio without it is printed beside.
if wants fanin; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  socat -u "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork,backlog=512" OPEN:/dev/null &
  sink=$!
  for _ in $(seq 100); do ss -ltnH "sport = :$port" | grep -q . && break; sleep 0.05; done
  echo "== fan-in, 100 clients x 10,000 lines ($platform): served directly, then relayed to a socat that drops them; $fanin_runs runs"
  # Relayed, the windows show what they can and each client's last line: that is the end.
  shown() { sed -n '/NOT shown/!s/^lantern, every line .*shown in \([0-9.]*\) s.*/\1/p' "$1"; }
  pause() { sed -n 's/^lantern, every line .*(handshake \([0-9.]*\) s included).*/\1/p' "$1"; }
  cpu() { sed -n 's/^lantern processor time *\([0-9.]*\) s.*/\1/p' "$1"; }
  ordered() { sed -n 's/^lines in order *//p' "$1"; }
  for run in $(seq "$fanin_runs"); do
    windows "$bin/app_fanin" 100 10000 2>&1 | quiet >"$work/fanin-direct-$run" || true
    windows "$bin/app_fanin" --relay "127.0.0.1:$port" 100 10000 2>&1 | quiet >"$work/fanin-relay-$run" || true
    direct=$(shown "$work/fanin-direct-$run"); relayed=$(shown "$work/fanin-relay-$run"); p=$(pause "$work/fanin-relay-$run")
    printf 'run %d: direct %s s, relayed %s s (lines in order: %s, %s); processor direct %s s, relayed %s s\n' "$run" \
      "${direct:-?}" "${relayed:-?}" "$(ordered "$work/fanin-direct-$run")" "$(ordered "$work/fanin-relay-$run")" \
      "$(cpu "$work/fanin-direct-$run")" "$(cpu "$work/fanin-relay-$run")"
    ratio "${relayed:-0}" "${direct:-0}" >"$work/fanin-ratio-$run"; echo >>"$work/fanin-ratio-$run"
    awk -v t="${relayed:-0}" -v s="${direct:-0}" -v p="${p:-0}" 'BEGIN { printf "%.2f\n", (s > p ? (t - p) / (s - p) : 0) }' \
      >"$work/fanin-unpaused-$run"
    ratio "$(cpu "$work/fanin-relay-$run")" "$(cpu "$work/fanin-direct-$run")" >"$work/fanin-cpu-$run"; echo >>"$work/fanin-cpu-$run"
  done
  grep -h '^longest window stall' "$work"/fanin-relay-* | sort -k4 -n | tail -1 | sed 's/^/relayed, worst of the runs: /'
  line="ratio: fan-in relayed / direct, median of $fanin_runs = $(cat "$work"/fanin-ratio-* | median) (no goal: reported; without the handshake pause: $(cat "$work"/fanin-unpaused-* | median); processor time relayed/direct $(cat "$work"/fanin-cpu-* | median))"
  echo "$line"
  summary+=("$line")
  echo
fi

echo "== summary ($mib MiB a transfer, windows $platform; load average now $(cut -d' ' -f1-2 /proc/loadavg))"
printf '%s\n' "${summary[@]}"
