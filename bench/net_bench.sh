#!/usr/bin/env bash
# Moves 1 GiB over loopback with the socket helper and with socat, in the same run:
#   receive: a socat sender serves the file; the receiver (ours or socat) writes it to a file;
#   send:    a socat receiver drops what comes; the sender (ours or socat) sends the file.
# Prints each run's throughput, the ratio ours/socat (best of N runs each) and the receiving
# process's peak resident memory. Usage: bench/net_bench.sh [BUILD_DIR] [MiB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-h5}
mib=${2:-1024}
runs=${3:-3}
prog=$build/bench/net_bench
[[ -x $prog ]] || { echo "build $prog first (configure with -DLANTERN_BENCH=ON)" >&2; exit 1; }
command -v socat >/dev/null || { echo "socat is needed" >&2; exit 1; }

work=$(mktemp -d /tmp/lantern-net-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
src=$work/source.bin
bytes=$((mib * 1024 * 1024))
head -c "$bytes" /dev/urandom >"$src"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_listening() { # port
  for _ in $(seq 200); do ss -ltnH "sport = :$1" | grep -q . && return 0; sleep 0.02; done
  echo "nothing listens on $1" >&2; return 1
}
# Runs a command under /usr/bin/time; prints "seconds peak_kib".
timed() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

# receive: $1 = ours|socat; prints "seconds peak_kib"
receive_once() {
  local port out result
  port=$(free_port); out=$work/received.bin
  rm -f "$out"
  sync # the previous run's file is written back first, not during this one
  socat -u "OPEN:$src" "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" &
  local sender=$!
  wait_listening "$port"
  if [[ $1 == ours ]]; then
    result=$(timed "$prog" recv 127.0.0.1 "$port" "$out" "$bytes")
  else
    result=$(timed socat -u "TCP:127.0.0.1:$port" "CREATE:$out")
  fi
  wait "$sender"
  local got; got=$(stat -c %s "$out")
  [[ $got == "$bytes" ]] || { echo "received $got of $bytes bytes" >&2; exit 1; }
  rm -f "$out"
  echo "$result"
}

# send: $1 = ours|socat; prints "seconds peak_kib"
send_once() {
  local port result
  port=$(free_port)
  socat -u "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "OPEN:/dev/null" &
  local receiver=$!
  wait_listening "$port"
  if [[ $1 == ours ]]; then
    result=$(timed "$prog" send 127.0.0.1 "$port" "$src")
  else
    result=$(timed socat -u "OPEN:$src" "TCP:127.0.0.1:$port")
  fi
  wait "$receiver"
  echo "$result"
}

best() { sort -n | head -1; }
mibps() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.0f", b / 1048576 / (s > 0 ? s : 0.001) }'; }

for direction in receive send; do
  declare -A seconds=() peak=()
  for who in ours socat; do : >"$work/$direction-$who"; done
  for run in $(seq "$runs"); do
    for who in ours socat; do
      read -r s k < <(${direction}_once "$who")
      echo "$s $k" >>"$work/$direction-$who"
      printf '%-8s %-6s run %d: %6.2f s  %5s MiB/s  peak %6d KiB\n' "$direction" "$who" "$run" "$s" "$(mibps "$s")" "$k"
    done
  done
  ours=$(cut -d' ' -f1 "$work/$direction-ours" | best)
  theirs=$(cut -d' ' -f1 "$work/$direction-socat" | best)
  ours_peak=$(cut -d' ' -f2 "$work/$direction-ours" | sort -n | tail -1)
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')
  printf '%s %d MiB: ours %s MiB/s, socat %s MiB/s, ratio %sx socat (goal >= 0.9); our peak memory %.1f MiB (goal < 32)\n' \
    "$direction" "$mib" "$(mibps "$ours")" "$(mibps "$theirs")" "$ratio" "$(awk -v k="$ours_peak" 'BEGIN{print k/1024}')"
done
