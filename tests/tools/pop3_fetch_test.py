#!/usr/bin/env python3
"""lantern-pop3-fetch against a loopback server that refuses the log-in: the run says so in its
exit status, and its log speaks the language LANTERN_LANG asks for.
Usage: pop3_fetch_test.py PROGRAM"""
import os, socket, subprocess, sys, tempfile, threading

program = sys.argv[1]


def refusing_server(listener):
    connection, _ = listener.accept()
    with connection, connection.makefile('rb') as lines:
        connection.sendall(b'+OK ready\r\n')
        for line in lines:
            if line.startswith(b'USER'):
                connection.sendall(b'+OK\r\n')
            elif line.startswith(b'PASS'):
                connection.sendall(b'-ERR no such user\r\n')
            else:
                connection.sendall(b'+OK\r\n')
                break


failures = []
for language, start in (('en', 'Start(pop3)'), ('ja', '開始(pop3)')):
    listener = socket.create_server(('127.0.0.1', 0))
    server = threading.Thread(target=refusing_server, args=(listener,), daemon=True)
    server.start()
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([program, '--host', '127.0.0.1', '--port', str(listener.getsockname()[1]),
                              '--user', 'u', '--password', 'p', '--folder', folder],
                             capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, LANTERN_LANG=language))
    listener.close()
    if run.returncode != 1:
        failures.append(f'{language}: status {run.returncode} for a refused log-in')
    if start not in run.stdout or '-ERR no such user' not in run.stdout:
        failures.append(f'{language}: log lacks {start!r} or the refusal:\n{run.stdout}{run.stderr}')
    if 'no catalogue' in run.stderr:
        failures.append(f'{language}: {run.stderr}')
print('\n'.join(failures) or 'lantern-pop3-fetch: refused log-in reported, in both languages')
sys.exit(1 if failures else 0)
