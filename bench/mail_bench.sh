#!/usr/bin/env bash
# POP3 retrieval and the mailbox, measured against peers in the same run:
#   1. COUNT messages (a mix of real mails cycled from a corpus folder, about 50 MB for 1,000)
#      fetched from a private Dovecot by lantern-pop3-fetch, fetchmail and getmail6, each into
#      a folder of its own, the messages left on the server; best of RUNS, ratio peer/ours.
#   2. One 20 MB and one 80 MB message fetched by lantern-pop3-fetch: the 80 MB one should take
#      less than 5x the 20 MB one.
#   3. The mailbox: Restruct of 10,000 message files and Save/Load of its index (mail_bench).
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
