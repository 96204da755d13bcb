#!/usr/bin/env python3
"""lantern-mime-tree as a user runs it: a message's Date as written (or none), the file's own
size, and what is not a message refused with a reason.
Usage: mime_tree_test.py PROGRAM"""
import os, subprocess, sys, tempfile

program = sys.argv[1]
failures = []


def run(content):
    with tempfile.NamedTemporaryFile(suffix='.eml', delete=False) as f:
        f.write(content)
    try:
        return subprocess.run([program, f.name], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, LANTERN_LANG='en'))
    finally:
        os.unlink(f.name)


dated = b'Subject: hi\nDate: Tue, 1 Dec 2026 09:30:00 +0900\n\nbody\n'
cases = [
    ('a Date keeps its time and zone', dated, 0, ['Date:    Tue, 1 Dec 2026 09:30:00 +0900', f'({len(dated)} bytes)']),
    ('no Date is shown as none', b'Subject: hi\r\n\r\nbody\r\n', 0, ['Date:    (none)']),
    ('an empty file is no message', b'', 1, ['is not a mail message']),
    ('a binary file is no message', bytes(range(256)), 1, ['is not a mail message']),
]
for what, content, status, says in cases:
    result = run(content)
    out = result.stdout + result.stderr
    if result.returncode != status or not all(s in out for s in says):
        failures.append(f'{what}: status {result.returncode}, said:\n{out}')
helped = subprocess.run([program, '--help'], capture_output=True, text=True, timeout=60)
if helped.returncode != 0 or 'usage' not in helped.stdout:
    failures.append(f'--help: status {helped.returncode}: {helped.stdout}{helped.stderr}')
print('\n'.join(failures) or 'lantern-mime-tree: dates, sizes and non-messages as a user expects')
sys.exit(1 if failures else 0)
