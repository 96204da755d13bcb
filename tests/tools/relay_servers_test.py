#!/usr/bin/env python3
"""`lantern --headless --relay` between real clients and real servers on loopback: Python's
poplib and fetchmail through to a private Dovecot, curl and a raw client through to a private
nginx, a binary exchange with an echo server; each time the client gets what the server sent,
byte for byte, and the transcript's C> and U> records are exactly what each side sent. With
TLS built in, curl through a plain listener to nginx over TLS (--relay-tls, its certificate
checked, refused, or not checked with a warning) and curl over TLS (--tls) to plain nginx.
Then --relay values that cannot work stop the start with status 2 and say why.
Usage: relay_servers_test.py LANTERN [--sanitized] [--tls]
(--sanitized: the program runs under a sanitizer, which keeps freed memory and runs slower;
--tls: the program was built with TLS.)"""
import os, poplib, re, shutil, signal, socket, subprocess, sys, tempfile, threading, time
from pathlib import Path

from lantern_tools import (Lantern, Lines, check, children, failures, free_port, lantern_env, program, run_cases, sanitized,
                           slow, start, wait_for_port)

with_tls = '--tls' in sys.argv[2:]


def run(*command, timeout=20, **options):
    try:
        return subprocess.run(command, capture_output=True, timeout=timeout * slow, **options)
    except subprocess.TimeoutExpired as expired:
        return subprocess.CompletedProcess(command, None, expired.stdout or b'', f'timed out after {timeout} s'.encode())


# --- transcripts -------------------------------------------------------------------------------

RECORD = re.compile(rb'\d\d:\d\d:\d\d\.\d{3} (?:== ([^\n]*)\n|([CSU])> (\d+) )')


def read_transcript(path):
    """The records of a transcript: (direction, bytes) for C>, S> and U>, ('==', text) for notes.
    A record's byte count says where it ends; a newline is added after one that ends without."""
    data, at, records = path.read_bytes(), 0, []
    while at < len(data):
        found = RECORD.match(data, at)
        if not found:
            raise ValueError(f'{path.name}: no record at byte {at}: {data[at:at + 80]!r}')
        if found.group(1) is not None:
            records.append(('==', found.group(1)))
            at = found.end()
            continue
        size = int(found.group(3))
        body = data[found.end():found.end() + size]
        at = found.end() + size
        if not body.endswith(b'\n'):
            if data[at:at + 1] != b'\n':
                raise ValueError(f'{path.name}: a {size} byte record is not followed by its newline at byte {at}')
            at += 1
        records.append((found.group(2).decode(), body))
    return records


def transcript_of(folder, port):
    """The records of the connection from the client's port (its number is in the file's name)."""
    named = sorted(folder.glob(f'*_127.0.0.1_{port}.txt')) + sorted(folder.glob(f'*_127.0.0.1_{port}-*.txt'))
    if len(named) != 1:
        raise RuntimeError(f'{len(named)} transcripts for client port {port} in {folder}: {os.listdir(folder)}')
    return read_transcript(named[0])


def check_transcript(records, sent, received, what, upstream, relay_note=None):
    """The C> records are what the client sent, the U> records what it received, nothing was
    sent in the operator's name, and the relay is named."""
    client = b''.join(body for kind, body in records if kind == 'C')
    server = b''.join(body for kind, body in records if kind == 'U')
    check(client == sent, f'{what}: the C> records ({len(client)} byte) differ from what the client sent '
                          f'({len(sent)} byte) from byte {first_difference(client, sent)}: '
                          f'{client[:200]!r} against {sent[:200]!r}')
    check(server == received, f'{what}: the U> records ({len(server)} byte) differ from what the client received '
                              f'({len(received)} byte) from byte {first_difference(server, received)}')
    check(not [body for kind, body in records if kind == 'S'], f'{what}: S> records in a relayed transcript')
    note = relay_note or re.compile(rf'RELAY {re.escape(upstream)}'.encode() + rb'$')
    check(any(kind == '==' and note.match(body) for kind, body in records),
          f'{what}: no "== RELAY {upstream}" note in the transcript')


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


# --- a private Dovecot ---------------------------------------------------------------------------

class Dovecot:
    """A POP3 server of its own: configuration, users and maildirs in a temporary folder, on a
    free loopback port; the machine's own Dovecot is never used. Its mail belongs to nobody when
    run as root (it refuses to give mail to root)."""
    owner = 65534

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix='lantern-dovecot-'))
        self.root.chmod(0o755)  # its own processes read the configuration and users as other users
        for sub in ('base', 'state', 'mail'):
            (self.root / sub).mkdir()
        (self.root / 'users').write_text('')
        self.delivered = 0
        self.process = None

    def __enter__(self):
        for attempt in range(5):  # the free port may be taken before it binds it
            self.port = free_port()
            self.write_config()
            self.process = start(['dovecot', '-F', '-c', str(self.root / 'dovecot.conf')], start_new_session=True,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_for_port(self.port, self.process, 20):
                return self
            self.stop()
        raise RuntimeError(f'dovecot did not start: {self.log()}')

    def __exit__(self, *_):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def stop(self):
        # Its own process group holds every process it forked; its state is thrown away.
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def log(self):
        log = self.root / 'dovecot.log'
        return log.read_text(errors='replace') if log.exists() else '(no log)'

    def write_config(self):
        root = os.geteuid() == 0
        uid = self.owner if root else os.geteuid()
        gid = self.owner if root else os.getegid()
        r = self.root
        config = (
            'protocols = pop3\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\n'
            'auth_mechanisms = plain apop\nauth_failure_delay = 0\n'
            f'base_dir = {r}/base\nstate_dir = {r}/state\nlog_path = {r}/dovecot.log\n'
            f'passdb {{\n  driver = passwd-file\n  args = {r}/users\n}}\n'
            f'userdb {{\n  driver = static\n  args = uid={uid} gid={gid} home={r}/mail/%u\n}}\n'
            f'mail_location = maildir:{r}/mail/%u/Maildir\nmail_uid = {uid}\nmail_gid = {gid}\n'
            'pop3_uidl_format = %08Xu%08Xv\n'
            'service pop3-login {\n'
            f'  inet_listener pop3 {{\n    address = 127.0.0.1\n    port = {self.port}\n  }}\n'
            '  inet_listener pop3s {\n    port = 0\n  }\n}\n'
            'service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n'
            '  inet_listener imaps {\n    port = 0\n  }\n}\n'
            'service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n')
        if not root:
            user = os.environ.get('USER', 'nobody')
            config += f'default_internal_user = {user}\ndefault_login_user = {user}\n'
        (self.root / 'dovecot.conf').write_text(config)

    def chown(self, path):
        if os.geteuid() == 0:
            os.chown(path, self.owner, self.owner)

    def add_user(self, user, password):
        with open(self.root / 'users', 'a') as users:
            users.write(f'{user}:{{PLAIN}}{password}\n')
        folder = self.root / 'mail' / user
        for path in (folder, folder / 'Maildir', *(folder / 'Maildir' / sub for sub in ('new', 'cur', 'tmp'))):
            path.mkdir(exist_ok=True)
            self.chown(path)

    def deliver(self, user, message):
        """Places a message as new mail; the server numbers messages in the order placed."""
        self.delivered += 1
        name = f'{int(time.time())}.M{self.delivered}.lantern'
        maildir = self.root / 'mail' / user / 'Maildir'
        (maildir / 'tmp' / name).write_bytes(message)
        self.chown(maildir / 'tmp' / name)
        (maildir / 'tmp' / name).rename(maildir / 'new' / name)


def mail(subject, body):
    return (b'From: sender@example.test\r\nTo: tester@example.test\r\nSubject: ' + subject
            + b'\r\nDate: Tue, 11 Jun 2024 10:00:00 +0900\r\n\r\n' + body)


MAILBOX = [
    mail(b'message 1', b'Hello from message 1.\r\n'),
    # Lines that begin with a dot go out dot-stuffed; an 8-bit body; lines past one read.
    mail(b'message 2', b'..\r\n.hidden\r\n\xe3\x81\x82\xff\x00end\r\n'
         + b''.join(b'%06d ' % n + b'y' * 70 + b'\r\n' for n in range(4000))),
]


class RecordingPOP3(poplib.POP3):
    """poplib's client, keeping every byte it sends and every line it reads."""

    class Tap:
        def __init__(self, file, into):
            self.file, self.into = file, into

        def readline(self, *size):
            line = self.file.readline(*size)
            self.into += line
            return line

        def close(self):
            self.file.close()

    def __init__(self, *arguments, **options):
        self.sent, self.received = bytearray(), bytearray()
        super().__init__(*arguments, **options)

    def _getline(self):
        if not isinstance(self.file, self.Tap):
            self.file = self.Tap(self.file, self.received)
        return super()._getline()

    def _putline(self, line):
        self.sent += line + b'\r\n'
        super()._putline(line)


def pop3(home):
    with Dovecot() as dovecot:
        dovecot.add_user('tester', 'secret')
        for message in MAILBOX:
            dovecot.deliver('tester', message)
        upstream = f'127.0.0.1:{dovecot.port}'
        transcripts = home / 'pop3-transcripts'
        with Lantern(home, '--relay', upstream, '--transcripts', str(transcripts)) as server:
            pop3_poplib(server, transcripts, upstream)
            pop3_fetchmail(home, server, transcripts, upstream)
        pop3_held(home, upstream)


def pop3_poplib(server, transcripts, upstream):
    mark = server.out.mark()
    client = RecordingPOP3('127.0.0.1', server.port, timeout=10 * slow)
    port = client.sock.getsockname()[1]
    check(client.welcome.startswith(b'+OK ') and b'<' in client.welcome,
          f'poplib: the greeting is not Dovecot\'s, with its APOP stamp: {client.welcome!r}')
    client.user('tester')
    client.pass_('secret')
    count, size = client.stat()
    check((count, size) == (len(MAILBOX), sum(map(len, MAILBOX))),
          f'poplib STAT: {count} messages, {size} byte; {len(MAILBOX)} and {sum(map(len, MAILBOX))} were placed')
    _, listing, _ = client.list()
    check(listing == [b'%d %d' % (n + 1, len(m)) for n, m in enumerate(MAILBOX)], f'poplib LIST: {listing}')
    for number, placed in enumerate(MAILBOX, 1):
        _, lines, _ = client.retr(number)
        got = b'\r\n'.join(lines) + b'\r\n'
        check(got == placed, f'poplib RETR {number}: {len(got)} byte arrived, differing from the {len(placed)} '
                             f'placed from byte {first_difference(got, placed)}')
    client.quit()
    if not server.ended(mark, 'poplib'):
        return
    check(server.out.in_order([rf'^\[\d+\] == RELAY {re.escape(upstream)}$', r'^\[\d+\] U>\+OK ',
                               r'^\[\d+\] C>USER tester$', r'^\[\d+\] C>PASS secret$', r'^\[\d+\] U>\+OK Logged in',
                               r'^\[\d+\] C>RETR 2$', r'^\[\d+\] U>\.\.\.$', r'^\[\d+\] U>\.\.hidden$',
                               r'^\[\d+\] C>QUIT$'], mark),
          f'poplib: the log does not show both sides in order:\n{server.out.text(mark)[:3000]}')
    check_transcript(transcript_of(transcripts, port), bytes(client.sent), bytes(client.received), 'poplib', upstream)


def pop3_held(home, upstream):
    """A line of Dovecot's held and edited by hand reaches poplib edited, and a line of poplib's
    held and dropped never reaches Dovecot (which would refuse a NOOP before login, so the
    PASS after it would read that refusal)."""
    with Lantern(home, '--relay', upstream, commands=True) as server:
        mark = server.out.mark()
        client = RecordingPOP3('127.0.0.1', server.port, timeout=10 * slow)
        relayed = server.out.wait(r'^\[(\d+)\] == RELAY ', 10, mark)
        if not check(relayed, f'held: no relay line:\n{server.out.text(mark)}'):
            return
        n = relayed.group(1)

        server.type(f':hold {n} server')
        check(server.out.wait(rf'^\[{n}\] == HOLD the server', 10, mark), f'held: no hold:\n{server.out.text(mark)}')
        answer = {}
        asking = threading.Thread(target=lambda: answer.setdefault('user', client.user('tester')), daemon=True)
        asking.start()
        line = server.out.wait(rf'^\[{n}\] HELD (U\d+)>\+OK', 10, mark)
        if not check(line, f'held: Dovecot\'s answer was not held:\n{server.out.text(mark)}'):
            return
        check(answer.get('user') is None, 'held: poplib got the answer while it was held')
        server.type(f':edit {n} {line.group(1)} +OK edited by hand')
        asking.join(10 * slow)
        check(answer.get('user') == b'+OK edited by hand', f'held: poplib got {answer.get("user")!r}, not the edit')
        server.type(f':hold {n} server off')

        server.type(f':hold {n} client')
        check(server.out.wait(rf'^\[{n}\] == HOLD the client', 10, mark), f'held: no hold:\n{server.out.text(mark)}')
        client._putcmd('NOOP')
        line = server.out.wait(rf'^\[{n}\] HELD (C\d+)>NOOP$', 10, mark)
        if not check(line, f'held: poplib\'s NOOP was not held:\n{server.out.text(mark)}'):
            return
        server.type(f':drop {n} {line.group(1)}')
        check(server.out.wait(rf'^\[{n}\] == DROP C> ', 10, mark), f'held: no drop:\n{server.out.text(mark)}')
        server.type(f':hold {n} client off')
        check(server.out.wait(rf'^\[{n}\] == HOLD off: the client', 10, mark), f'held: no hold off:\n{server.out.text(mark)}')
        reply = client.pass_('secret')
        check(reply.startswith(b'+OK Logged in'), f'held: PASS read {reply!r}: the dropped NOOP reached Dovecot')
        client.quit()
        server.ended(mark, 'held')


def pop3_fetchmail(home, server, transcripts, upstream):
    """fetchmail through the relay delivers both messages; the commands its log shows are the
    transcript's C> records (the password is starred in its log)."""
    mark = server.out.mark()
    before = set(transcripts.iterdir())
    mbox = home / 'mbox'
    rc = home / 'fetchmailrc'
    rc.write_text('set no syslog\n'
                  f'poll 127.0.0.1 service {server.port} protocol pop3 timeout {10 * slow}\n'
                  f'  user "tester" password "secret" is "tester" here keep fetchall\n'
                  f'  mda "/bin/sh -c \'cat >> {mbox}\'"\n')
    rc.chmod(0o600)
    done = run('fetchmail', '-f', str(rc), '-v', '--nodetach', '--sslproto', '', timeout=30,
               env=dict(os.environ, HOME=str(home), FETCHMAILHOME=str(home), LC_ALL='C'))
    log = (done.stdout + done.stderr).decode(errors='replace')
    if not check(done.returncode == 0, f'fetchmail: status {done.returncode}\n{log}'):
        return
    delivered = mbox.read_bytes() if mbox.exists() else b''
    for message in MAILBOX:
        body = message.split(b'\r\n\r\n', 1)[1].replace(b'\r\n', b'\n')
        check(body in delivered, f'fetchmail did not deliver the body of "{message.splitlines()[2].decode()}" '
                                 f'intact:\n{delivered[:2000]!r}')
    if not server.ended(mark, 'fetchmail'):
        return
    made = set(transcripts.iterdir()) - before
    if not check(len(made) == 1, f'fetchmail: {len(made)} new transcripts'):
        return
    records = read_transcript(made.pop())
    commands = [body.decode(errors='replace').rstrip('\r\n') for kind, body in records if kind == 'C']
    commands = ['PASS *' if c.startswith('PASS ') else c for c in commands]
    shown = re.findall(r'POP3> (.*)', log)
    check(commands == shown, f'fetchmail: the C> records {commands} are not the commands it sent {shown}')
    answers = b''.join(body for kind, body in records if kind == 'U')
    for message in MAILBOX:  # as it went on the wire: dot-stuffed
        check(message.replace(b'\r\n.', b'\r\n..') in answers,
              'fetchmail: a message is missing from the U> records')


# --- a private nginx -----------------------------------------------------------------------------

class Nginx:
    """An HTTP server of its own: configuration, prefix, pid file and temp folders in a temporary
    folder, serving one document root on a free loopback port; never the machine's own service."""

    def __init__(self, root, certificate=None):
        self.prefix = Path(tempfile.mkdtemp(prefix='lantern-nginx-'))
        (self.prefix / 'temp').mkdir()
        self.document_root = root
        self.certificate = certificate  # (certificate, key): it speaks TLS only
        self.process = None

    def __enter__(self):
        for attempt in range(5):
            self.port = free_port()
            self.write_config()
            p = self.prefix
            self.process = start(['nginx', '-e', str(p / 'error.log'), '-p', f'{p}/', '-c', str(p / 'nginx.conf')],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_for_port(self.port, self.process, 10):
                return self
            self.stop()
        raise RuntimeError(f'nginx did not start: {(self.prefix / "error.log").read_text(errors="replace")}')

    def __exit__(self, *_):
        self.stop()
        shutil.rmtree(self.prefix, ignore_errors=True)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def write_config(self):
        p = self.prefix
        (p / 'nginx.conf').write_text(
            f'daemon off;\nmaster_process off;\nworker_processes 1;\npid {p}/nginx.pid;\nerror_log {p}/error.log warn;\n'
            'events { worker_connections 64; }\n'
            'http {\n  access_log off;\n'
            + ''.join(f'  {kind}_temp_path {p}/temp/{kind};\n' for kind in ('client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'))
            + '  types { text/plain txt; application/octet-stream bin; }\n'
            f'  server {{\n    listen 127.0.0.1:{self.port}{" ssl" if self.certificate else ""};\n'
            + (f'    ssl_certificate {self.certificate[0]};\n    ssl_certificate_key {self.certificate[1]};\n'
               if self.certificate else '')
            + f'    root {self.document_root};\n  }}\n}}\n')


def curl_trace(path):
    """What curl's --trace says it sent and received: the bytes of its Send and Recv sections."""
    sent, received, into = bytearray(), bytearray(), None
    for line in path.read_text(errors='replace').splitlines():
        if line.startswith(('=> ', '<= ', '== ')):
            into = sent if line.startswith('=> Send') else received if line.startswith('<= Recv') else None
        elif into is not None and (dump := re.match(r'^[0-9a-f]{4,}: ', line)):
            # 16 columns of hex, then the bytes as text (which may look like hex too).
            into += bytes.fromhex(line[dump.end():dump.end() + 48].replace(' ', ''))
    return bytes(sent), bytes(received)


def http(home):
    pages = home / 'pages'
    pages.mkdir()
    small = b'A small page.\r\nIts second line.\n'
    blob = os.urandom(300 << 10)  # every byte value, more than one read of each hop
    (pages / 'small.txt').write_bytes(small)
    (pages / 'blob.bin').write_bytes(blob)
    with Nginx(pages) as nginx:
        upstream = f'127.0.0.1:{nginx.port}'
        transcripts = home / 'http-transcripts'
        with Lantern(home, '--relay', upstream, '--transcripts', str(transcripts)) as server:
            # curl, one page each run; its trace says what it sent and received.
            for name, content in (('small.txt', small), ('blob.bin', blob)):
                mark = server.out.mark()
                trace, headers, body = home / f'{name}.trace', home / f'{name}.headers', home / f'{name}.body'
                done = run('curl', '-sS', '--max-time', str(10 * slow), '--trace', str(trace), '-D', str(headers),
                           '-o', str(body), '-w', '%{local_port} %{http_code}',
                           f'http://127.0.0.1:{server.port}/{name}')
                written = done.stdout.decode(errors='replace').split()
                if not check(done.returncode == 0 and written[1:] == ['200'],
                             f'curl {name}: status {done.returncode}, {written}\n{done.stderr.decode(errors="replace")}'):
                    continue
                check(body.read_bytes() == content, f'curl {name}: the body differs from the file')
                sent, received = curl_trace(trace)
                check(received == headers.read_bytes() + content,
                      f'curl {name}: its trace shows other bytes than its header dump and the body')
                if server.ended(mark, f'curl {name}'):
                    check_transcript(transcript_of(transcripts, written[0]), sent, received, f'curl {name}', upstream)
                    check(server.out.in_order([rf'^\[\d+\] C>GET /{re.escape(name)} HTTP/1\.1$', r'^\[\d+\] C>$',
                                               r'^\[\d+\] U>HTTP/1\.1 200 OK$'], mark),
                          f'curl {name}: the log does not show the request and the status line:\n{server.out.text(mark)[:2000]}')
            http_pipelined(server, transcripts, upstream, small, blob)


def http_pipelined(server, transcripts, upstream, small, blob):
    """Two requests in one write, the second asking the server to close: both answers arrive
    whole before the close the server began."""
    mark = server.out.mark()
    request = (b'GET /small.txt HTTP/1.1\r\nHost: relay.test\r\n\r\n'
               b'GET /blob.bin HTTP/1.1\r\nHost: relay.test\r\nConnection: close\r\n\r\n')
    received = bytearray()
    with socket.create_connection(('127.0.0.1', server.port), timeout=10 * slow) as client:
        port = client.getsockname()[1]
        client.sendall(request)
        try:
            while chunk := client.recv(1 << 16):
                received += chunk
        except OSError as error:
            failures.append(f'pipelined requests: {error!r} after {len(received)} byte')
    answers = []
    rest = bytes(received)
    while rest:
        head, _, rest = rest.partition(b'\r\n\r\n')
        length = re.search(rb'\r\nContent-Length: (\d+)', head)
        if not length:
            break
        answers.append((head.split(b'\r\n', 1)[0], rest[:int(length.group(1))]))
        rest = rest[int(length.group(1)):]
    check(answers == [(b'HTTP/1.1 200 OK', small), (b'HTTP/1.1 200 OK', blob)],
          f'pipelined requests: {len(received)} byte received, answers {[(s, len(b)) for s, b in answers]}')
    if server.ended(mark, 'pipelined requests'):
        check(server.out.in_order([r'^\[\d+\] == ERR upstream closed the connection$', r'^\[\d+\] == END'], mark),
              f'pipelined requests: the server\'s close is not named:\n{server.out.text(mark)[-1000:]}')
        check_transcript(transcript_of(transcripts, port), request, bytes(received), 'pipelined requests', upstream)


# --- TLS on either side ---------------------------------------------------------------------------

def openssl(*arguments, cwd):
    done = run('openssl', *arguments, cwd=cwd)
    if done.returncode != 0:
        raise RuntimeError(f'openssl {" ".join(arguments)}: {done.stderr.decode(errors="replace")}')


def make_server_certificates(folder):
    """A CA with a certificate for localhost and 127.0.0.1 from it, and a stranger CA."""
    ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '2']
    for name in ('ca', 'stranger'):
        openssl('req', '-x509', *ec, '-keyout', f'{name}.key', '-out', f'{name}.pem', '-subj', f'/CN={name} CA', cwd=folder)
    openssl('req', *ec[:-2], '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost', cwd=folder)
    (folder / 'server.ext').write_text('subjectAltName = DNS:localhost, IP:127.0.0.1\n')
    openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-set_serial', '2', '-days', '2',
            '-extfile', 'server.ext', '-out', 'server.pem', cwd=folder)


def curl_page(server, name, scheme='http', *options):
    """curl's run for one page through lantern: its status, what it wrote, and its trace."""
    trace = server.home / f'{name}-{server.port}.trace'
    done = run('curl', '-sS', *options, '--max-time', str(10 * slow), '--trace', str(trace), '-o', '-',
               '-w', '\n%{local_port} %{http_code}', f'{scheme}://127.0.0.1:{server.port}/{name}')
    body, _, written = done.stdout.rpartition(b'\n')
    return done, body, written.decode(errors='replace').split(), trace


def tls(home):
    if not with_tls:
        return
    certificates = home / 'certificates'
    certificates.mkdir()
    make_server_certificates(certificates)
    pages = home / 'tls-pages'
    pages.mkdir()
    blob = os.urandom(2 << 20)
    (pages / 'blob.bin').write_bytes(blob)
    (pages / 'small.txt').write_bytes(b'A small page.\n')
    with Nginx(pages, (certificates / 'server.pem', certificates / 'server.key')) as nginx:
        upstream = f'127.0.0.1:{nginx.port}'
        relay_tls_checked(home, upstream, certificates, blob)
        relay_tls_refused(home, upstream, certificates)
        relay_tls_unchecked(home, upstream, certificates)
    with Nginx(pages) as nginx:
        tls_client_plain_server(home, f'127.0.0.1:{nginx.port}', blob)


def relay_tls_checked(home, upstream, certificates, blob):
    """A plain client, a TLS server checked against its CA: the bytes go through whole and the
    transcript holds what each side sent in the clear, after the note of what TLS agreed."""
    transcripts = home / 'relay-tls-transcripts'
    with Lantern(home, '--relay', upstream, '--relay-tls', '--relay-ca', str(certificates / 'ca.pem'),
                 '--transcripts', str(transcripts)) as server:
        mark = server.out.mark()
        done, body, written, trace = curl_page(server, 'blob.bin')
        if not check(done.returncode == 0 and written[1:] == ['200'] and body == blob,
                     f'curl through --relay-tls: status {done.returncode}, {written}, {len(body)} byte of {len(blob)}\n'
                     f'{done.stderr.decode(errors="replace")}\n{server.out.text(mark)[:2000]}'):
            return
        if server.ended(mark, 'curl through --relay-tls'):
            agreed = rf'RELAY {re.escape(upstream)} TLS TLSv1\.[23] \S+$'
            check(server.out.in_order([rf'^\[\d+\] == {agreed}', r'^\[\d+\] C>GET /blob\.bin HTTP/1\.1$',
                                       r'^\[\d+\] U>HTTP/1\.1 200 OK$'], mark),
                  f'curl through --relay-tls: the log does not show what TLS agreed, then both sides:\n{server.out.text(mark)[:2000]}')
            check(not server.out.wait(r'== WARN', 0, mark), 'curl through --relay-tls: a warning though the server was checked')
            sent, received = curl_trace(trace)
            check_transcript(transcript_of(transcripts, written[0]), sent, received, 'curl through --relay-tls', upstream,
                             re.compile(agreed.encode()))


def relay_tls_refused(home, upstream, certificates):
    """A server whose CA is not the one given: the client's connection ends, and the log says why."""
    with Lantern(home, '--relay', upstream, '--relay-tls', '--relay-ca', str(certificates / 'stranger.pem')) as server:
        mark = server.out.mark()
        done, body, written, _ = curl_page(server, 'small.txt')
        check(done.returncode != 0 and not body, f'curl through a refused server: status {done.returncode}, {body[:200]!r}')
        refused = rf'^\[\d+\] == ERR upstream {re.escape(upstream)}: TLS handshake: certificate verify failed: '
        if server.ended(mark, 'a refused server'):
            check(server.out.in_order([refused, r'^\[\d+\] == END'], mark),
                  f'a refused server: the log does not say why:\n{server.out.text(mark)[:2000]}')


def relay_tls_unchecked(home, upstream, certificates):
    """The same server not checked: served, and every connection's log warns of it."""
    with Lantern(home, '--relay', upstream, '--relay-tls', '--relay-insecure') as server:
        for turn in range(2):
            mark = server.out.mark()
            done, body, written, _ = curl_page(server, 'small.txt')
            check(done.returncode == 0 and body == b'A small page.\n',
                  f'curl through --relay-insecure: status {done.returncode}, {body[:200]!r}')
            if server.ended(mark, 'curl through --relay-insecure'):
                check(server.out.in_order([rf'^\[\d+\] == RELAY {re.escape(upstream)} TLS ',
                                           r"^\[\d+\] == WARN the server's certificate is not checked \(--relay-insecure\)$"],
                                          mark),
                      f'curl through --relay-insecure, connection {turn + 1}: no warning:\n{server.out.text(mark)[:2000]}')


def tls_client_plain_server(home, upstream, blob):
    """The other way round: curl over TLS to lantern --tls, relayed to plain nginx."""
    with Lantern(home, '--tls', '--relay', upstream) as server:
        mark = server.out.mark()
        done, body, written, _ = curl_page(server, 'blob.bin', 'https', '-k')
        check(done.returncode == 0 and written[1:] == ['200'] and body == blob,
              f'curl over TLS to a plain server: status {done.returncode}, {written}, {len(body)} byte of {len(blob)}\n'
              f'{done.stderr.decode(errors="replace")}')
        if server.ended(mark, 'curl over TLS to a plain server'):
            check(server.out.in_order([r'^\[\d+\] == TLS ', rf'^\[\d+\] == RELAY {re.escape(upstream)}$',
                                       r'^\[\d+\] U>HTTP/1\.1 200 OK$'], mark),
                  f'curl over TLS to a plain server: the log does not show both:\n{server.out.text(mark)[:2000]}')


# --- a binary exchange ------------------------------------------------------------------------------

class Echo:
    """A server that sends back whatever it gets, keeping it, until its client finishes."""

    def __init__(self, address):
        family = socket.AF_INET6 if ':' in address else socket.AF_INET
        self.listener = socket.create_server((address, 0), family=family)
        self.port = self.listener.getsockname()[1]
        self.received = bytearray()
        self.done = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        self.listener.settimeout(20 * slow)
        try:
            connection, _ = self.listener.accept()
            with connection:
                connection.settimeout(20 * slow)
                while chunk := connection.recv(1 << 16):
                    self.received += chunk
                    connection.sendall(chunk)
        except OSError:
            pass
        finally:
            self.listener.close()
            self.done.set()


def receive_exactly(connection, size):
    got = bytearray()
    try:
        while len(got) < size and (chunk := connection.recv(min(1 << 16, size - len(got)))):
            got += chunk
    except OSError:
        pass
    return bytes(got)


def first_difference_text(got, wanted):
    return f'{len(got)} byte, differing from the {len(wanted)} wanted from byte {first_difference(got, wanted)}'


# Each piece is sent alone and must come back before the next: bytes that end no line go on at once.
PIECES = [
    ('every byte value', bytes(range(256))),
    ('zero bytes', bytes(1000)),
    ('no line end', b'no line end at all'),
    ('a CR alone', b'\r'),
    ('the LF that ends it', b'\n'),
    ('a LF alone', b'\n'),
    ('empty lines', b'\r\n\r\n\r\n'),
    ('every byte value backwards', bytes(range(255, -1, -1))),
]


def binary(home):
    # Written while the echo comes back: one with no line end anywhere, one of random bytes.
    flat = bytes(b for b in os.urandom(1 << 20) if b not in b'\r\n')
    large = [('a megabyte without a line end', flat), ('a megabyte of random bytes', os.urandom(1 << 20))]
    echo_through(home, '127.0.0.1', '127.0.0.1', PIECES, large)
    # The server named by a name and by an IPv6 address.
    echo_through(home, '127.0.0.1', 'localhost', PIECES[:1], [])
    echo_through(home, '::1', '[::1]', PIECES[:1], [])


def echo_through(home, address, named, pieces, large):
    echo = Echo(address)
    upstream = f'{named}:{echo.port}'
    what = f'binary through {upstream}'
    transcripts = home / f'binary-transcripts-{named.strip("[]")}'
    with Lantern(home, '--relay', upstream, '--transcripts', str(transcripts)) as server:
        mark = server.out.mark()
        sent = bytearray()
        with socket.create_connection(('127.0.0.1', server.port), timeout=10 * slow) as client:
            port = client.getsockname()[1]
            for name, piece in pieces:
                client.sendall(piece)
                sent += piece
                back = receive_exactly(client, len(piece))
                check(back == piece, f'{what}, {name}: {back[:64]!r} came back for {piece[:64]!r}')
            for name, piece in large:
                writer = threading.Thread(target=client.sendall, args=(piece,), daemon=True)
                writer.start()
                back = receive_exactly(client, len(piece))
                writer.join(10 * slow)
                sent += piece
                check(back == piece, f'{what}, {name}: {first_difference_text(back, piece)} came back')
        check(echo.done.wait(10 * slow), f'{what}: the echo server did not see its client finish')
        check(bytes(echo.received) == bytes(sent), f'{what}: the server got {first_difference_text(echo.received, sent)}')
        if server.ended(mark, what):
            check_transcript(transcript_of(transcripts, port), bytes(sent), bytes(sent), what, upstream)


# --- --relay values that cannot work ---------------------------------------------------------------

def bad_relay(home):
    expected = 'HOST:PORT or [IPV6]:PORT is expected'
    port_range = 'a port is a number from 1 to 65535'
    cases = [  # the mode, the arguments after it, what the message must say
        ('--headless', ['--relay', 'localhost'], expected),
        ('--headless', ['--relay', ''], expected),
        ('--headless', ['--relay', ':110'], expected),
        ('--headless', ['--relay', '::1:110'], expected),
        ('--headless', ['--relay', '[::1'], expected),
        ('--headless', ['--relay', '[::1]:'], port_range),
        ('--headless', ['--relay', '127.0.0.1:0'], port_range),
        ('--headless', ['--relay', '127.0.0.1:65536'], port_range),
        ('--headless', ['--relay', '127.0.0.1:pop3'], port_range),
        ('--headless', ['--relay', '127.0.0.1:-1'], port_range),
        ('--headless', ['--relay', 'no-such-host.invalid:110'], 'no-such-host.invalid does not resolve'),
        ('--headless', ['--relay', '999.1.2.3:110'], '999.1.2.3 does not resolve'),
        ('--headless', ['--relay'], '--relay needs a value'),
        ('--terminal', ['--relay=[::1]:http'], port_range),
        (None, ['--relay', 'localhost:99999'], port_range),  # the window's mode: refused before any display
    ]
    for mode, arguments, message in cases:
        command = [program, *([mode, '--port', str(free_port())] if mode else []), *arguments]
        done = run(*command, timeout=10, stdin=subprocess.DEVNULL, env=lantern_env(home))
        err = done.stderr.decode(errors='replace')
        value = arguments[-1].split('=', 1)[-1] if len(arguments) > 1 or '=' in arguments[0] else None
        said = f'bad value for --relay: "{value}": {message}' if value is not None else message
        check(done.returncode == 2 and said in err and 'listening' not in done.stdout.decode(errors='replace'),
              f'{" ".join(command[1:])}: status {done.returncode}, said {err!r}; expected status 2 and {said!r}')


def bad_relay_tls(home):
    """TLS toward the server only with a relay, checked one way: anything else stops the start
    with status 2, in the operator's language; without TLS in the build, every use says so."""
    relay = ['--relay', '127.0.0.1:995']
    cases = [  # the arguments, what the message says in English and in Japanese
        (['--relay-tls'], '--relay-tls needs --relay HOST:PORT', '--relay-tls には --relay HOST:PORT が必要です'),
        ([*relay, '--relay-insecure'], '--relay-insecure needs --relay-tls', '--relay-insecure には --relay-tls が必要です'),
        ([*relay, '--relay-ca', '/etc/passwd'], '--relay-ca needs --relay-tls', '--relay-ca には --relay-tls が必要です'),
        ([*relay, '--relay-tls', '--relay-insecure', '--relay-ca', '/etc/passwd'],
         '--relay-ca and --relay-insecure cannot be used together', '--relay-ca と --relay-insecure は同時に指定できません'),
        ([*relay, '--relay-tls', '--relay-ca', str(home / 'no-such-ca.pem')],
         f'--relay-ca: cannot read {home / "no-such-ca.pem"} (', f'--relay-ca: {home / "no-such-ca.pem"} を読めません ('),
        ([*relay, '--relay-tls', '--relay-ca', '/etc/passwd'],
         '--relay-ca: /etc/passwd holds no CA certificate that can be used', '--relay-ca: /etc/passwd に使える CA 証明書がありません'),
    ]
    for arguments, english, japanese in cases:
        for language, message in (('en', english), ('ja', japanese)):
            if not with_tls:
                message = 'this build of Lantern has no TLS' if language == 'en' else 'この Lantern は TLS なしでﾋﾞﾙﾄﾞされています'
            command = [program, '--headless', '--port', str(free_port()), *arguments]
            done = run(*command, timeout=10, stdin=subprocess.DEVNULL, env=dict(lantern_env(home), LANTERN_LANG=language))
            err = done.stderr.decode(errors='replace')
            check(done.returncode == 2 and message in err and 'listening' not in done.stdout.decode(errors='replace'),
                  f'{" ".join(arguments)} ({language}): status {done.returncode}, said {err!r}; expected status 2 and {message!r}')


def main():
    with tempfile.TemporaryDirectory() as folder:
        run_cases((('POP3', pop3), ('HTTP', http), ('TLS', tls), ('binary', binary), ('bad --relay', bad_relay),
                   ('bad --relay-tls', bad_relay_tls)), Path(folder), 'clients relayed to real servers by lantern --headless')


main()
