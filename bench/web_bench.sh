#!/usr/bin/env bash
# Web retrieval, ratios measured in the same run:
#   GET of a file (1 GiB by default) from a private nginx on loopback into a file, ours vs
#   `curl -o`, best of N runs each, with each process's peak resident memory;
#   the harvester's scan of a 10 MB page against a 1 MB one (linear: well under 12x).
# Usage: bench/web_bench.sh [BUILD_DIR] [MiB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
mib=${2:-1024}
runs=${3:-3}
if [[ ! -x $build/bench/web_bench ]]; then
  cmake -S . -B "$build" -G Ninja -DLANTERN_BENCH=ON -DLANTERN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target web_bench
fi
prog=$build/bench/web_bench
command -v curl >/dev/null || apt-get -o DPkg::Lock::Timeout=300 install -y -qq curl >/dev/null
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/lantern-web-bench.XXXXXX)
pid=
cleanup() { [[ -n $pid ]] && kill -QUIT "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/root" "$work/temp"
head -c "$((mib * 1048576))" /dev/urandom >"$work/root/big.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
pid $work/nginx.pid; error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log off; sendfile on;
  client_body_temp_path $work/temp/b; proxy_temp_path $work/temp/p; fastcgi_temp_path $work/temp/f;
  uwsgi_temp_path $work/temp/u; scgi_temp_path $work/temp/s;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $work/root; }
}
CONF
"$nginx" -e "$work/error.log" -p "$work/" -c "$work/nginx.conf" &
pid=$!
for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done
url=http://127.0.0.1:$port/big.bin

timed() { /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null; cat "$work/time"; }
once() { # ours|curl -> "seconds peak_kib"
  local out=$work/got.bin result
  rm -f "$out"; sync
  if [[ $1 == ours ]]; then result=$(timed "$prog" get "$url" "$out"); else result=$(timed curl -s -o "$out" "$url"); fi
  cmp -s "$out" "$work/root/big.bin" || { echo "$1: the copy differs from the file" >&2; exit 1; }
  rm -f "$out"
  echo "$result"
}
declare -A best=() peak=()
for run in $(seq "$runs"); do
  for who in ours curl; do
    read -r s k < <(once "$who")
    printf 'get %-4s run %d: %6.2f s  %6.0f MiB/s  peak %6d KiB\n' "$who" "$run" "$s" \
      "$(awk -v m="$mib" -v s="$s" 'BEGIN { print m / (s > 0 ? s : 0.001) }')" "$k"
    if [[ -z ${best[$who]:-} ]] || awk -v a="$s" -v b="${best[$who]}" 'BEGIN { exit !(a < b) }'; then best[$who]=$s; fi
    peak[$who]=$k
  done
done
awk -v o="${best[ours]}" -v c="${best[curl]}" -v po="${peak[ours]}" -v pc="${peak[curl]}" 'BEGIN {
  printf "get: ours %.2f s, curl %.2f s: throughput ratio ours/curl %.2fx (goal >= 0.9x); peak memory ours %d KiB, curl %d KiB\n", o, c, c / o, po, pc }'

"$prog" --benchmark_filter=BM_HarvestPage --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.05 --benchmark_format=csv 2>/dev/null | tee "$work/harvest.csv" | grep -E '_median' || true
awk -F, '/BM_HarvestPage\/1_median/ { one = $3 } /BM_HarvestPage\/10_median/ { ten = $3 }
  END { printf "harvest: 10 MB page %.1f ms, 1 MB page %.1f ms: ratio %.2fx (linear: < 12x)\n", ten, one, ten / one }' "$work/harvest.csv"
