#!/usr/bin/env bash
# The TLS benchmarks, in one run, each ratio against its peer of the same run:
#   throughput  1 GiB received and 1 GiB sent over TLS: the lantern program (terminal mode,
#               ":receive 1 COUNT FILE" into a file, ":send 1 FILE") against socat's
#               OPENSSL-LISTEN (CREATE:FILE, OPEN:FILE), back to back RUNS times; the figure
#               is the best run of each, with the median of the runs' ratios beside.
#   handshakes  1,000 connections one after another (connect, handshake, close): lantern
#               --headless against socat's OPENSSL-LISTEN with fork; as the throughput.
#   idle        1,000 idle connections: the program's memory per connection over TLS beside
#               plain TCP, in the terminal mode (--headless) and with its windows (offscreen).
#   fanin       the fan-in (100 clients x 10,000 lines, offscreen) over TLS against plain;
#               median of FANIN_RUNS.
# The client is the same for both servers (bench/tls_bench.cpp, bench/tls_common.h). Both
# servers use one ECDSA P-256 certificate made here, and one TLS 1.3 cipher suite: the
# client offers it alone, and an OpenSSL configuration (OPENSSL_CONF) pins it on the servers'
# side too, since socat has no option for TLS 1.3 suites.
# The program's connection threads run at the lowest priority (nice 19), so that the window
# thread always comes first; on a busy machine they yield to every other process and socat
# does not. The servers' processor time, printed beside each ratio, does not depend on that.
#   bash bench/tls_bench.sh [build-dir [part...]]   (configured with -DLANTERN_BENCH=ON)
# Parts: throughput, handshakes, idle, fanin (all by default). MIB (1024), RUNS (5),
# HANDSHAKES (1000), IDLE (1000), FANIN_RUNS (5) and CIPHER (TLS_AES_256_GCM_SHA384) change
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
parts=${*:-throughput handshakes idle fanin}
wants() { [[ " $parts " == *" $1 "* ]]; }
mib=${MIB:-1024}
runs=${RUNS:-5}
handshakes=${HANDSHAKES:-1000}
idle=${IDLE:-1000}
fanin_runs=${FANIN_RUNS:-5}
export LANTERN_BENCH_CIPHER=${CIPHER:-TLS_AES_256_GCM_SHA384}
command -v socat >/dev/null || { echo "socat is needed" >&2; exit 1; }
cmake --build "$build" --target lantern tls_bench app_connections app_fanin >/dev/null
bin=$build/bench
lantern=$build/lantern
quiet() { grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR || true; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
value() { sed -n "s/^$1  *\([^ ]*\).*/\1/p" "$2"; } # name file
best() { sort -n | head -1; }
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

work=$(mktemp -d /tmp/lantern-tls-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The program keeps its settings and any certificate of its own here, not in the user's folder.
export XDG_CONFIG_HOME=$work/config
cert=$work/cert.pem
key=$work/key.pem
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$key" -out "$cert" -days 2 \
  -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
cat >"$work/openssl.cnf" <<EOF
openssl_conf = bench_init
[bench_init]
ssl_conf = bench_ssl
[bench_ssl]
system_default = bench_tls
[bench_tls]
MinProtocol = TLSv1.3
Ciphersuites = $LANTERN_BENCH_CIPHER
EOF
export OPENSSL_CONF=$work/openssl.cnf
echo "certificate: $(openssl x509 -in "$cert" -noout -text | sed -n 's/^ *Public Key Algorithm: //p'), $(openssl x509 -in "$cert" -noout -text | sed -n 's/^ *NIST CURVE: //p'); cipher suite: $LANTERN_BENCH_CIPHER (TLS 1.3); load average $(cut -d' ' -f1-2 /proc/loadavg)"
echo
summary=()
ciphers() { cat "$@" | sed -n 's/^cipher  *//p' | sort -u | paste -sd ' '; }
per_ms() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f", s * 1000 / n }'; } # seconds count

# The median of the runs' ratios, socat's time over lantern's: each pair ran back to back,
# under much the same load. $1: the files' prefix.
pair_median() {
  for f in "$1"-lantern-*; do
    ratio "$(value seconds "${f/-lantern-/-socat-}")" "$(value seconds "$f")"; echo
  done | median
}
mibps() { awk -v m="$mib" -v s="$1" 'BEGIN { printf "%.0f", m / (s > 0 ? s : 0.001) }'; }

if wants throughput; then
  bytes=$((mib * 1024 * 1024))
  src=$work/source.bin
  head -c "$bytes" /dev/urandom >"$src"
  for direction in receive send; do
    echo "== $direction $mib MiB over TLS: lantern (terminal mode) and socat OPENSSL-LISTEN, $runs runs"
    for run in $(seq "$runs"); do
      for who in lantern socat; do
        server=$lantern; [[ $who == socat ]] && server=socat
        out=$work/$direction-$who-$run
        if [[ $direction == receive ]]; then
          rm -f "$work/received.bin"
          sync # the last run's file goes to the disk before this run, not during it
          "$bin/tls_bench" receive "$server" "$cert" "$key" "$work/received.bin" "$bytes" >"$out"
        else
          "$bin/tls_bench" send "$server" "$cert" "$key" "$src" "$bytes" >"$out"
        fi
        s=$(value seconds "$out")
        printf '%-8s %-8s run %d: %6.2f s %6s MiB/s  server processor %5.2f s  server peak %6d KiB\n' \
          "$direction" "$who" "$run" "$s" "$(mibps "$s")" "$(value server_cpu "$out")" "$(value server_peak_kib "$out")"
      done
    done
    rm -f "$work/received.bin"
    ours=$(for f in "$work/$direction"-lantern-*; do value seconds "$f"; done | best)
    theirs=$(for f in "$work/$direction"-socat-*; do value seconds "$f"; done | best)
    ours_cpu=$(for f in "$work/$direction"-lantern-*; do value server_cpu "$f"; done | median)
    theirs_cpu=$(for f in "$work/$direction"-socat-*; do value server_cpu "$f"; done | median)
    line="ratio: $direction $mib MiB over TLS, lantern throughput / socat's = $(ratio "$theirs" "$ours") (goal: 0.9 or more; best of $runs: lantern $(mibps "$ours") MiB/s, socat $(mibps "$theirs") MiB/s; median of the runs' ratios $(pair_median "$work/$direction"); server processor time lantern/socat $(ratio "$ours_cpu" "$theirs_cpu"); negotiated: $(ciphers "$work/$direction"-*))"
    echo "$line"
    summary+=("$line")
    echo
  done
  rm -f "$src"
fi

if wants handshakes; then
  echo "== $handshakes TLS handshakes one after another (connect, handshake, close): lantern --headless and socat OPENSSL-LISTEN,fork, $runs runs"
  for run in $(seq "$runs"); do
    for who in lantern socat; do
      server=$lantern; [[ $who == socat ]] && server=socat
      out=$work/handshakes-$who-$run
      "$bin/tls_bench" handshakes "$server" "$cert" "$key" "$handshakes" >"$out" || true
      extra=""
      [[ $who == lantern ]] && extra="  server saw $(value server_handshakes "$out") handshakes, $(value server_errors "$out") errors"
      printf 'handshakes %-8s run %d: %6.2f s  %5.2f ms each  client done %s  server processor %5.2f s%s\n' "$who" "$run" \
        "$(value seconds "$out")" "$(value per_handshake_ms "$out")" "$(value client_handshakes "$out")" \
        "$(value server_cpu "$out")" "$extra"
    done
  done
  ours=$(for f in "$work"/handshakes-lantern-*; do value seconds "$f"; done | best)
  theirs=$(for f in "$work"/handshakes-socat-*; do value seconds "$f"; done | best)
  ours_cpu=$(for f in "$work"/handshakes-lantern-*; do value server_cpu "$f"; done | median)
  theirs_cpu=$(for f in "$work"/handshakes-socat-*; do value server_cpu "$f"; done | median)
  line="ratio: $handshakes handshakes, lantern's rate / socat's = $(ratio "$theirs" "$ours") (goal: 1.0 or more; best of $runs: lantern $(per_ms "$ours" "$handshakes") ms, socat $(per_ms "$theirs" "$handshakes") ms a handshake; median of the runs' ratios $(pair_median "$work/handshakes"); server processor time lantern/socat $(ratio "$ours_cpu" "$theirs_cpu"); negotiated: $(ciphers "$work"/handshakes-*))"
  echo "$line"
  summary+=("$line")
  echo
fi

if wants idle; then
  echo "== $idle idle connections held open, one line each: lantern --headless, plain TCP then TLS"
  for kind in plain tls; do
    "$bin/tls_bench" idle "$lantern" "$cert" "$key" "$idle" "$kind" >"$work/idle-$kind" || echo "(the $kind run failed)"
    printf '%-5s %s lines shown, %s threads, resident %s -> %s KiB (%s KiB a connection), peak %s KiB, %s KiB once all closed\n' \
      "$kind" "$(value lines_shown "$work/idle-$kind")" "$(value server_threads "$work/idle-$kind")" \
      "$(value rss_before_kib "$work/idle-$kind")" "$(value rss_held_kib "$work/idle-$kind")" \
      "$(value per_connection_kib "$work/idle-$kind")" "$(value peak_kib "$work/idle-$kind")" \
      "$(value rss_after_close_kib "$work/idle-$kind")"
  done
  echo
  echo "== $idle idle connections attached to client windows (offscreen), plain TCP then TLS"
  QT_QPA_PLATFORM=offscreen "$bin/app_connections" "$idle" 2>&1 | quiet >"$work/conn-plain" || true
  QT_QPA_PLATFORM=offscreen "$bin/app_connections" --tls --cert "$cert" --key "$key" "$idle" 2>&1 | quiet >"$work/conn-tls" || true
  for kind in plain tls; do
    grep -e '^handshake' -e '^all attached' -e '^every line' -e '^peak memory' -e '^main window' "$work/conn-$kind" | sed "s/^/$kind: /"
  done
  per_window() { sed -n 's/^peak memory .*, \([0-9.]*\) MB per connection.*/\1/p' "$1"; }
  headless_plain=$(value per_connection_kib "$work/idle-plain")
  headless_tls=$(value per_connection_kib "$work/idle-tls")
  line="memory per idle connection: TLS $(awk -v k="$headless_tls" 'BEGIN { printf "%.0f", k }') KiB, plain TCP $(awk -v k="$headless_plain" 'BEGIN { printf "%.0f", k }') KiB (terminal mode, resident); with a window each TLS $(per_window "$work/conn-tls") MB, plain $(per_window "$work/conn-plain") MB (peak) (no goal: reported)"
  echo "$line"
  summary+=("$line")
  echo
fi

# The machine is shared: plain and TLS run back to back five times (a run takes seconds), and
# the median of the ratios is the figure. Each run includes the fixed pause after every
# connection's handshake, so the ratio without it is printed beside.
if wants fanin; then
  echo "== fan-in, 100 clients x 10,000 lines (offscreen): plain TCP, then TLS; $fanin_runs runs"
  shown() { sed -n 's/^lantern, every line *shown in \([0-9.]*\) s.*/\1/p' "$1"; }
  pause() { sed -n 's/^lantern, every line .*(handshake \([0-9.]*\) s included).*/\1/p' "$1"; }
  for run in $(seq "$fanin_runs"); do
    QT_QPA_PLATFORM=offscreen "$bin/app_fanin" 100 10000 2>&1 | quiet >"$work/fanin-plain-$run" || true
    QT_QPA_PLATFORM=offscreen "$bin/app_fanin" --tls --cert "$cert" --key "$key" 100 10000 2>&1 | quiet \
      | tee "$work/fanin-tls-$run" || true
    plain=$(shown "$work/fanin-plain-$run"); tls=$(shown "$work/fanin-tls-$run"); p=$(pause "$work/fanin-tls-$run")
    echo "plain: every line shown in ${plain:-?} s, $(grep '^lines in order' "$work/fanin-plain-$run" | tr -s ' ')"
    ratio "${tls:-0}" "${plain:-0}" >"$work/fanin-ratio-$run"; echo >>"$work/fanin-ratio-$run"
    awk -v t="${tls:-0}" -v s="${plain:-0}" -v p="${p:-0}" 'BEGIN { printf "%.2f\n", (s > p ? (t - p) / (s - p) : 0) }' \
      >"$work/fanin-unpaused-$run"
    echo "ratio: fan-in TLS / plain = $(cat "$work/fanin-ratio-$run") (without the handshake pause: $(cat "$work/fanin-unpaused-$run"))"
    echo
  done
  line="ratio: fan-in TLS / plain, median of $fanin_runs = $(cat "$work"/fanin-ratio-* | median) (goal: 1.5 or less; without the handshake pause: $(cat "$work"/fanin-unpaused-* | median); TLS against socat OPENSSL-LISTEN, median: $(sed -n 's/^ratio lantern\/socat *\([0-9.]*\).*/\1/p' "$work"/fanin-tls-* | median))"
  echo "$line"
  summary+=("$line")
  echo
fi

echo "== summary (ECDSA P-256 certificate, $LANTERN_BENCH_CIPHER; load average now $(cut -d' ' -f1-2 /proc/loadavg))"
printf '%s\n' "${summary[@]}"
