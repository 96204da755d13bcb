#!/usr/bin/env bash
# POP3 retrieval and the mailbox, measured against peers in the same run:
#   1. COUNT messages (a mix of real mails cycled from a corpus folder, about 50 MB for 1,000)
#      fetched from a private Dovecot by lantern-pop3-fetch, fetchmail and getmail6, each into
#      a folder of its own, the messages left on the server; best of RUNS, ratio peer/ours.
#   2. One 20 MB and one 80 MB message fetched by lantern-pop3-fetch: the 80 MB one should take
#      less than 5x the 20 MB one.
#   3. The mailbox: Restruct of 10,000 message files and Save/Load of its index (mail_bench).
#   4. (first, as it needs no peer) Peak memory: one 80 MB message, dot-stuffed all through,
#      fetched by lantern-pop3-fetch from a scripted POP3 server on loopback; the peak
#      resident size of the fetch must stay under 32 MiB, and the stored file must be the
#      message byte for byte. RSS_ONLY=1 runs this part alone; RSS_MB sets another size.
# Usage: bench/mail_bench.sh [BUILD_DIR] [COUNT] [CORPUS_DIR]   (RUNS=3 by default)
# Run as root (Dovecot gives the mail to nobody); it installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-1000}
corpus=${3:-/work/shared/corpus/eml}
[[ -d $corpus ]] || corpus=tests/data/eml
runs=${RUNS:-3}
fetch=$build/examples/lantern-pop3-fetch
bench=$build/bench/mail_bench
[[ -x $fetch && -x $bench ]] || { echo "build $fetch and $bench first (configure with -DLANTERN_BENCH=ON)" >&2; exit 1; }

peak_rss() {
  local dir result
  dir=$(mktemp -d /tmp/lantern-mail-rss.XXXXXX)
  # The server writes the message it serves (CR LF lines, many starting with a dot) and its
  # port, then answers one connection: greeting, USER, PASS, LIST, UIDL, TOP, RETR, QUIT.
  local mb=${RSS_MB:-80}
  python3 - "$dir" "$mb" <<'PY' &
import os, socket, sys
work = sys.argv[1]
lines = [b"a plain line of text, about as long as the lines of a mail are\r\n", b".a line starting with a dot\r\n",
         b"..two dots\r\n", b"\r\n"]
text = bytearray(b"Subject: huge\r\nFrom: a@example.jp\r\n\r\n")
block = b"".join(lines * 64)
while len(text) < int(sys.argv[2]) * 1000 * 1000:
    text += block
text = bytes(text)
with open(f"{work}/message", "wb") as f:
    f.write(text)
stuffed = text.replace(b"\r\n.", b"\r\n..")
header = text[: text.index(b"\r\n\r\n") + 4]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
listener.settimeout(60)
with open(f"{work}/port", "w") as f:
    f.write(str(listener.getsockname()[1]))
peer, _ = listener.accept()
peer.settimeout(60)
reader = peer.makefile("rb")
peer.sendall(b"+OK scripted\r\n")
for command in reader:
    verb = command.split()[0].upper() if command.split() else b""
    if verb == b"LIST":
        peer.sendall(b"+OK\r\n1 %d\r\n.\r\n" % len(text))
    elif verb == b"UIDL":
        peer.sendall(b"+OK\r\n1 HUGE-1\r\n.\r\n")
    elif verb == b"TOP":
        peer.sendall(b"+OK\r\n" + header + b".\r\n")
    elif verb == b"RETR":
        peer.sendall(b"+OK\r\n")
        peer.sendall(stuffed)
        peer.sendall(b".\r\n")
    elif verb == b"QUIT":
        peer.sendall(b"+OK bye\r\n")
        break
    else:
        peer.sendall(b"+OK\r\n")
peer.close()
PY
  local server=$!
  for _ in $(seq 600); do [[ -s $dir/port ]] && break; sleep 0.1; done
  /usr/bin/time -f '%M %e' -o "$dir/time" "$fetch" --host 127.0.0.1 --port "$(cat "$dir/port")" --user u \
    --password pw --folder "$dir/out" >"$dir/log" 2>&1 || { cat "$dir/log" >&2; kill "$server" 2>/dev/null; rm -rf "$dir"; return 1; }
  wait "$server" || true
  local kib seconds
  read -r kib seconds <"$dir/time"
  result=0
  if cmp -s "$dir/message" "$dir/out/huge.eml"; then
    echo "one $mb MB message from a scripted loopback server: peak RSS $((kib / 1024)) MiB ($kib KiB), $seconds s (goal < 32 MiB), stored byte for byte"
  else
    echo "one $mb MB message: the stored file differs from the message" >&2
    result=1
  fi
  ((kib < 32 * 1024)) || { echo "peak RSS $kib KiB is not under 32 MiB" >&2; result=1; }
  rm -rf "$dir"
  return $result
}
peak_rss
[[ -z ${RSS_ONLY:-} ]] || exit 0
for p in dovecot-core dovecot-pop3d fetchmail getmail6; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "$p" >/dev/null
done

work=$(mktemp -d /tmp/lantern-mail-bench.XXXXXX)
chmod 755 "$work"
dovecot_pid=
cleanup() { [[ -n $dovecot_pid ]] && kill "$dovecot_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

mkdir -p "$work"/{base,state,mail}
cat >"$work/dovecot.conf" <<CONF
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain apop
auth_failure_delay = 0
base_dir = $work/base
state_dir = $work/state
log_path = $work/dovecot.log
passdb {
  driver = passwd-file
  args = $work/users
}
userdb {
  driver = static
  args = uid=65534 gid=65534 home=$work/mail/%u
}
mail_location = maildir:$work/mail/%u/Maildir
mail_uid = 65534
mail_gid = 65534
pop3_uidl_format = %08Xu%08Xv
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
  inet_listener pop3s {
    port = 0
  }
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
CONF
for u in many big huge; do echo "$u:{PLAIN}pw" >>"$work/users"; mkdir -p "$work/mail/$u/Maildir"/{new,cur,tmp}; done

# The mix: corpus files in turn, with CR LF line ends as they travel.
mapfile -t mails < <(find "$corpus" -type f | sort)
for ((i = 0; i < count; i++)); do
  sed 's/\r\?$/\r/' "${mails[i % ${#mails[@]}]}" >"$work/mail/many/Maildir/new/$i.bench"
done
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
line = ("b" * 74 + "\r\n").encode()
for user, mib in (("big", 20), ("huge", 80)):
    with open(f"{work}/mail/{user}/Maildir/new/1.bench", "wb") as f:
        f.write(b"Subject: big\r\nFrom: a@example.jp\r\n\r\n")
        f.write(line * (mib * 1024 * 1024 // len(line)))
PY
chown -R 65534:65534 "$work/mail"
total_mb=$(du -sm "$work/mail/many" | cut -f1)

dovecot -F -c "$work/dovecot.conf" &
dovecot_pid=$!
for _ in $(seq 100); do ss -ltnH "sport = :$port" | grep -q . && break; sleep 0.05; done

timed() { /usr/bin/time -f '%e' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }; cat "$work/time"; }
count_files() { find "$1" -type f | wc -l; }

ours_once() { # user
  rm -rf "$work/out"; mkdir -p "$work/out"
  local t; t=$(timed "$fetch" --host 127.0.0.1 --port "$port" --user "$1" --password pw --folder "$work/out")
  echo "$t $(count_files "$work/out")"
}
fetchmail_once() {
  rm -rf "$work/fm"; mkdir -p "$work/fm"
  cat >"$work/fetchmailrc" <<RC
set no bouncemail
poll 127.0.0.1 port $port protocol POP3 auth password
  user "many" password "pw" is root here keep fetchall no rewrite sslproto ''
  mda "/bin/sh -c 'cat > \$(mktemp -p $work/fm XXXXXXXX.eml)'"
RC
  chmod 600 "$work/fetchmailrc"
  local t; t=$(HOME=$work timed fetchmail --nosyslog -f "$work/fetchmailrc" --pidfile "$work/fm.pid" -s)
  echo "$t $(count_files "$work/fm")"
}
getmail_once() {
  rm -rf "$work/gm" "$work/gmdir"; mkdir -p "$work/gm"/{new,cur,tmp} "$work/gmdir"
  cat >"$work/gmdir/getmailrc" <<RC
[retriever]
type = SimplePOP3Retriever
server = 127.0.0.1
port = $port
username = many
password = pw
[destination]
type = Maildir
path = $work/gm/
[options]
read_all = true
delete = false
verbose = 0
message_log_syslog = false
RC
  # getmail refuses to deliver as root: it runs as nobody, as the mail does.
  chown -R 65534:65534 "$work/gm" "$work/gmdir"
  local t; t=$(timed setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/gmdir" \
    getmail --getmaildir="$work/gmdir" --rcfile=getmailrc)
  echo "$t $(count_files "$work/gm")"
}
best() { # function; prints the best seconds of $runs runs, checking the message count
  local best= r s n
  for ((r = 0; r < runs; r++)); do
    read -r s n < <("$@")
    [[ $n == "$count" ]] || echo "  ($1 stored $n of $count messages)" >&2
    if [[ -z $best ]] || python3 -c "import sys; sys.exit(0 if $s < $best else 1)"; then best=$s; fi
  done
  echo "$best"
}

echo "fetch $count messages ($total_mb MB) from a private Dovecot, best of $runs:"
ours=$(best ours_once many)
fm=$(best fetchmail_once)
gm=$(best getmail_once)
python3 - "$ours" "$fm" "$gm" <<'PY'
import sys
ours, fm, gm = map(float, sys.argv[1:])
print(f"  lantern-pop3-fetch {ours:.2f} s, fetchmail {fm:.2f} s, getmail6 {gm:.2f} s")
print(f"  ratio fetchmail/ours {fm/ours:.2f}x, getmail6/ours {gm/ours:.2f}x, faster peer/ours {min(fm, gm)/ours:.2f}x (goal >= 1.0)")
PY

big() { # user; best seconds of one message
  local best= r s n
  for ((r = 0; r < runs; r++)); do
    read -r s n < <(ours_once "$1")
    [[ $n == 1 ]] || { echo "$1: message not stored" >&2; exit 1; }
    if [[ -z $best ]] || python3 -c "import sys; sys.exit(0 if $s < $best else 1)"; then best=$s; fi
  done
  echo "$best"
}
t20=$(big big)
t80=$(big huge)
python3 -c "print(f'one message: 20 MB {$t20:.2f} s, 80 MB {$t80:.2f} s, ratio {$t80/max($t20,0.01):.2f}x (goal < 5x)')"

echo "mailbox of 10,000 message files:"
"$bench" --benchmark_min_time=0.05 2>/dev/null | grep -E 'BM_|per_message' || true
