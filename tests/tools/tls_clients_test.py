#!/usr/bin/env python3
"""`lantern --headless` speaking TLS to real clients on loopback: openssl s_client (implicit TLS
with SNI and ALPN, STARTTLS for POP3 and SMTP on the example rules, a client certificate against
--tls-ca), curl (trusting the generated certificate, or pinning its key), Python's ssl module and
fetchmail (POP3S, and STLS on a plain port); then a thousand clients that never finish their
handshake while a normal one is served.
Usage: tls_clients_test.py LANTERN [--sanitized]
(--sanitized: the program runs under a sanitizer, which keeps freed memory and runs slower.)"""
import base64, hashlib, os, re, resource, selectors, signal, socket, ssl, subprocess, sys
import tempfile, threading, time
from pathlib import Path

from lantern_tools import Lantern, Lines, check, children, failures, program, run_cases, sanitized, slow, start

examples = Path(__file__).resolve().parents[2] / 'examples'


class Client:
    """A client program driven line by line: what it prints is waited for, what it is told
    goes to its input."""

    def __init__(self, *command, env=None):
        self.name = os.path.basename(command[0])
        self.process = start(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.out = Lines(self.process.stdout)

    def expect(self, pattern, what, timeout=10):
        return check(self.out.wait(pattern, timeout), f'{what}: no line /{pattern}/ from {self.name}:\n{self.out.text()}')

    def say(self, line):
        try:
            self.process.stdin.write(line.encode() + b'\n')
            self.process.stdin.flush()
        except BrokenPipeError:
            pass

    def end(self, timeout=10):
        """Closes its input and waits for it to end; its exit status (None if it had to be killed)."""
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            return self.process.wait(timeout * slow)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def run(*command, timeout=20, **options):
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=timeout * slow, **options)
    except subprocess.TimeoutExpired as expired:
        return subprocess.CompletedProcess(command, None, expired.stdout or '', f'timed out after {timeout} s')


def openssl(*arguments, cwd):
    done = run('openssl', *arguments, cwd=cwd)
    if done.returncode != 0:
        raise RuntimeError(f'openssl {" ".join(arguments)}: {done.stderr}')
    return done.stdout


def make_client_certificates(folder):
    """A CA with a client certificate for alice, and a stranger's self-signed one."""
    ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes']
    openssl('req', '-x509', *ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-subj', '/CN=Test CA', '-days', '2', cwd=folder)
    openssl('req', *ec, '-keyout', 'alice.key', '-out', 'alice.csr', '-subj', '/CN=alice', cwd=folder)
    openssl('x509', '-req', '-in', 'alice.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-set_serial', '2',
            '-days', '2', '-out', 'alice.pem', cwd=folder)
    openssl('req', '-x509', *ec, '-keyout', 'mallory.key', '-out', 'mallory.pem', '-subj', '/CN=mallory',
            '-days', '2', cwd=folder)


def s_client(port, *options):
    # -no_ign_eof after -quiet: the end of its input ends it; -nocommands: QUIT is a line to send.
    return Client('openssl', 's_client', '-connect', f'127.0.0.1:{port}', '-quiet', '-no_ign_eof', '-nocommands', '-crlf', *options)


# --- implicit TLS -------------------------------------------------------------------------

def implicit_tls(home):
    cert = home / 'config' / 'lantern' / 'lantern-cert.pem'
    transcripts = home / 'transcripts'
    transcripts.mkdir()
    with Lantern(home, '--tls', '--rules', str(examples / 'pop3.rules'), '--transcripts', str(transcripts)) as server:
        # The fingerprint printed at start is the one of the certificate made.
        printed = server.err.wait(r'certificate (\S+), SHA-256 fingerprint ([0-9A-F:]{95})$', 5)
        if not check(printed, f'no certificate line at start:\n{server.err.text()}'):
            return
        check(printed.group(1) == str(cert), f'certificate printed as {printed.group(1)}, made as {cert}')
        fingerprint = openssl('x509', '-in', str(cert), '-noout', '-fingerprint', '-sha256', cwd=home)
        check(fingerprint.strip().split('=', 1)[1] == printed.group(2),
              f'printed fingerprint {printed.group(2)}, openssl says {fingerprint}')

        # openssl s_client with SNI and ALPN, checking the certificate and the name in it.
        mark = server.out.mark()
        client = s_client(server.port, '-servername', 'example.test', '-alpn', 'pop3', '-CAfile', str(cert),
                          '-verify_hostname', 'localhost', '-verify_return_error')
        if client.expect(r'^\+OK Lantern POP3 ready', 's_client implicit'):
            client.say('STAT')
            client.expect(r'^\+OK 2 150$', 's_client implicit STAT')
        client.end()
        check(server.out.wait(r'^\[\d+\] == TLS TLSv1\.3 \S+ sni=example\.test alpn=pop3$', 5, mark),
              f'no handshake line with sni= and alpn= for s_client:\n{server.out.text(mark)}')
        check(server.out.wait(r'^\[\d+\] C>STAT$', 5, mark), 'STAT not read through TLS')
        # The transcript records the handshake line too.
        check(server.out.wait(r'^\[\d+\] == END', 5, mark), 's_client connection did not end')
        noted = [f for f in transcripts.iterdir() if 'sni=example.test alpn=pop3' in f.read_text(errors='replace')]
        check(noted, f'no transcript in {transcripts} holds the handshake line')

        # Python's ssl module, verifying by name and by address.
        trusting = ssl.create_default_context(cafile=str(cert))
        for name in ('localhost', '127.0.0.1'):
            try:
                with socket.create_connection(('127.0.0.1', server.port), timeout=10 * slow) as raw, \
                        trusting.wrap_socket(raw, server_hostname=name) as tls, tls.makefile('rwb') as stream:
                    check(tls.version() == 'TLSv1.3', f'python ssl ({name}): {tls.version()}')
                    greeting = stream.readline()
                    stream.write(b'STAT\r\n')
                    stream.flush()
                    reply = stream.readline()
                    check(greeting.startswith(b'+OK Lantern POP3 ready') and reply == b'+OK 2 150\r\n',
                          f'python ssl ({name}): read {greeting!r} and {reply!r}')
            except (OSError, ssl.SSLError) as error:
                failures.append(f'python ssl ({name}): {error!r}')

        # fetchmail over POP3S: logs in and sees the mailbox the rules describe.
        done = fetchmail(home, server.port, '--ssl')
        check(done.returncode == 0 and '2 messages for tester at localhost (150 octets)' in done.stdout + done.stderr,
              f'fetchmail --ssl: status {done.returncode}\n{done.stdout}{done.stderr}')


def fetchmail(home, port, *tls, mbox=None):
    """fetchmail with the TLS options given, trusting the generated certificate; the run-control
    file holds the account (fetchmail takes a password from there only), and where mail goes."""
    cert = home / 'config' / 'lantern' / 'lantern-cert.pem'
    rc = home / f'fetchmailrc-{port}'
    delivery = f'keep fetchall mda "/bin/sh -c \'cat >> {mbox}\'"' if mbox else ''
    rc.write_text('set no syslog\n'
                  f'poll localhost service {port} protocol pop3 timeout {10 * slow}\n'
                  f'  user "tester" password "secret" is "tester" here {delivery}\n')
    rc.chmod(0o600)
    env = dict(os.environ, HOME=str(home), FETCHMAILHOME=str(home), LC_ALL='C')
    return run('fetchmail', '-f', str(rc), '-v', '--nodetach', *tls, '--sslcertck', '--sslcertfile', str(cert),
               *([] if mbox else ['--check']), env=env, timeout=30)


# --- STARTTLS on the example rules -----------------------------------------------------------

def starttls(home):
    cert = str(home / 'config' / 'lantern' / 'lantern-cert.pem')
    with Lantern(home, '--rules', str(examples / 'pop3.rules')) as server:
        mark = server.out.mark()
        client = s_client(server.port, '-starttls', 'pop3', '-CAfile', cert, '-verify_return_error')
        client.say('STAT')
        client.expect(r'\+OK 2 150$', 's_client -starttls pop3 STAT')  # it prints the greeting's head unended
        client.end()
        check(server.out.wait(r'^\[(\d+)\] S>\+OK Begin TLS negotiation$', 5, mark)
              and server.out.wait(r'^\[\d+\] == TLS TLSv1\.3 ', 5, mark)
              and server.out.wait(r'^\[\d+\] C>STAT$', 5, mark),
              f'STLS: no go-ahead, handshake and STAT in the log:\n{server.out.text(mark)}')

        # fetchmail: STLS on the plain port, then both messages delivered.
        mbox = home / 'mbox'
        done = fetchmail(home, server.port, '--sslproto', 'tls1.2+', mbox=mbox)
        log = done.stdout + done.stderr
        check(done.returncode == 0 and 'POP3> STLS' in log, f'fetchmail STLS: status {done.returncode}\n{log}')
        delivered = mbox.read_text() if mbox.exists() else ''
        check('Subject: message 1' in delivered and 'Hello from message 2.' in delivered,
              f'fetchmail STLS delivered:\n{delivered}\n{log}')

    with Lantern(home, '--rules', str(examples / 'smtp.rules')) as server:
        client = s_client(server.port, '-starttls', 'smtp', '-CAfile', cert, '-verify_return_error')
        client.say('EHLO client.test')
        client.expect(r'^250-lantern\.invalid greets client\.test$', 's_client -starttls smtp EHLO')
        client.say('MAIL FROM:<a@client.test>')
        client.expect(r'^250 sender <a@client\.test> ok$', 's_client -starttls smtp MAIL')
        client.say('QUIT')
        client.expect(r'^221 ', 's_client -starttls smtp QUIT')
        client.end()
        check(server.out.wait(r'^\[\d+\] == TLS TLSv1\.3 ', 5), f'STARTTLS: no handshake line:\n{server.out.text()}')


# --- a client certificate against --tls-ca ---------------------------------------------------

def client_certificates(home):
    folder = home / 'ca'
    folder.mkdir()
    make_client_certificates(folder)
    with Lantern(home, '--tls', '--tls-ca', str(folder / 'ca.pem'), '--rules', str(examples / 'pop3.rules')) as server:
        cases = [  # the certificate shown, then what the log says
            ('alice', r'== TLS TLSv1\.3 \S+ subject=CN=alice$'),
            (None, r'== ERR TLS handshake: peer did not return a certificate$'),
            ('mallory', r'== ERR TLS handshake: .*(unknown ca|certificate verify failed)'),
        ]
        for name, logged in cases:
            mark = server.out.mark()
            shown = ['-cert', str(folder / f'{name}.pem'), '-key', str(folder / f'{name}.key')] if name else []
            client = s_client(server.port, *shown)
            if name == 'alice':
                client.expect(r'^\+OK Lantern POP3 ready', 's_client with a client certificate')
            check(server.out.wait(logged, 10, mark), f'client certificate {name}: no /{logged}/:\n{server.out.text(mark)}')
            client.end()


# --- curl over HTTPS -------------------------------------------------------------------------

HTTP_RULES = r'''# One page for any GET: its path, back (the reply's own CR LF ends it: 13 bytes for /ab).
match ^GET (\S+) HTTP/1\.[01]$
reply HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\nConnection: close\r\n\r\npage at \1
'''


def key_pin(cert, cwd):
    public = run('openssl', 'x509', '-in', str(cert), '-noout', '-pubkey', cwd=cwd).stdout
    der = subprocess.run(['openssl', 'pkey', '-pubin', '-outform', 'der'], input=public.encode(),
                         capture_output=True, timeout=20).stdout
    return 'sha256//' + base64.b64encode(hashlib.sha256(der).digest()).decode()


def https(home, rules):
    cert = home / 'config' / 'lantern' / 'lantern-cert.pem'
    with Lantern(home, '--tls', '--rules', str(rules)) as server:
        url = f'https://localhost:{server.port}/ab'
        curl = ['curl', '-sS', '--max-time', str(10 * slow), '--resolve', f'localhost:{server.port}:127.0.0.1']
        pin = key_pin(cert, home)
        wrong = 'sha256//' + base64.b64encode(hashlib.sha256(b'another key').digest()).decode()
        cases = [  # the options, the exit status curl must give, what it must print
            (['--cacert', str(cert)], 0, 'page at /ab\n'),
            (['--insecure', '--pinnedpubkey', pin], 0, 'page at /ab\n'),
            (['--insecure', '--pinnedpubkey', wrong], 90, ''),  # CURLE_SSL_PINNEDPUBKEYNOTMATCH
        ]
        for options, status, page in cases:
            done = run(*curl, *options, url)
            check(done.returncode == status and done.stdout == page,
                  f'curl {" ".join(options)}: status {done.returncode}, printed {done.stdout!r}\n{done.stderr}')
        check(server.out.wait(r'== TLS TLSv1\.3 \S+ sni=localhost alpn=http/1\.1$', 5, count=2),
              f'curl: no handshake lines with alpn=http/1.1:\n{server.out.text()}')
        hung_handshakes(server)


# --- a thousand handshakes that never finish ---------------------------------------------------

def client_hello():
    """The first bytes a TLS client sends: its ClientHello."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ssl.create_default_context().wrap_bio(incoming, outgoing, server_hostname='localhost')
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def served(port, cert, timeout):
    """Seconds for a TLS client's connection, handshake and first line; None if it failed."""
    started = time.monotonic()
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=timeout) as raw, \
                ssl.create_default_context(cafile=str(cert)).wrap_socket(raw, server_hostname='localhost') as tls:
            tls.sendall(b'GET /still HTTP/1.1\r\n\r\n')
            if tls.recv(4096).startswith(b'HTTP/1.1 200 OK'):
                return time.monotonic() - started
    except (OSError, ssl.SSLError):
        pass
    return None


def hung_handshakes(server, count=1000):
    cert = server.home / 'config' / 'lantern' / 'lantern-cert.pem'
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 100:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 100), hard))
    check(served(server.port, cert, 10 * slow) is not None, 'a TLS client was not served before the hung ones')
    before = server.rss_kib()
    mark = server.out.mark()
    hello = client_hello()
    sockets, opened, took = [], {}, None
    try:
        for i in range(count):  # half send part of a ClientHello, half send nothing
            s = socket.create_connection(('127.0.0.1', server.port), timeout=10 * slow)
            opened[s] = time.monotonic()
            if i % 2:
                s.sendall(hello[:len(hello) // 2])
            s.setblocking(False)
            sockets.append(s)
        # While every one of them waits in its handshake, a TLS client is served.
        check(server.out.wait(r'== BEG ', 20, mark, count=count), f'{count} hung handshakes were not all taken')
        took = served(server.port, cert, 10 * slow)
        check(took is not None and took < 5 * slow,
              f'with {count} hung handshakes a TLS client took {took} s (None: not served)')
        # Each hung connection is closed by the server after the handshake time-out, not before.
        closed = {}
        watch = selectors.DefaultSelector()
        for s in sockets:
            watch.register(s, selectors.EVENT_READ)
        deadline = time.monotonic() + 30 * slow
        while len(closed) < count and time.monotonic() < deadline:
            for key, _ in watch.select(timeout=1):
                s = key.fileobj
                try:
                    if s.recv(4096):
                        continue  # an alert, say: the close follows
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    pass
                closed[s] = time.monotonic() - opened[s]
                watch.unregister(s)
        watch.close()
        early = [t for t in closed.values() if t < 9.5]
        check(len(closed) == count, f'{count - len(closed)} of {count} hung handshakes were not closed in time')
        check(not early, f'{len(early)} hung handshakes closed before the time-out, one after {min(early or [0]):.1f} s')
    finally:
        for s in sockets:
            s.close()
    check(server.out.wait(r'== ERR TLS handshake: no handshake within 10 s$', 10, mark, count=count),
          f'not every hung handshake got its ERR line:\n{server.out.text(mark)[-2000:]}')
    check(server.out.wait(r'== END ', 10, mark, count=count + 1), 'not every hung connection got its END line')
    # The memory they took leaves the process once they have ended.
    returned = time.monotonic() + 10 * slow
    while server.rss_kib() - before >= 20 * 1024 and time.monotonic() < returned and not sanitized:
        time.sleep(0.1)
    after = server.rss_kib()
    print(f'{count} hung handshakes: resident {before} KiB before, {after} KiB after; '
          f'a TLS client meanwhile served in {took or float("nan"):.2f} s')
    if not sanitized:
        check(after - before < 20 * 1024, f'resident grew from {before} KiB to {after} KiB after {count} hung handshakes')
    check(served(server.port, cert, 10 * slow) is not None, 'a TLS client was not served after the hung ones')


def main():
    with tempfile.TemporaryDirectory() as folder:
        home = Path(folder)  # one for every case: the certificate the first run makes serves all
        rules = home / 'http.rules'
        rules.write_text(HTTP_RULES)
        run_cases((('implicit TLS', implicit_tls), ('STARTTLS', starttls), ('client certificates', client_certificates),
                   ('HTTPS', lambda h: https(h, rules))), home, 'TLS clients served by lantern --headless')


main()
