#!/usr/bin/env python3
"""lantern-harvest names what is wrong with a URL it cannot use, each cause its own way, with
status 2, before any transfer.
Usage: harvest_test.py PROGRAM"""
import os, subprocess, sys

program = sys.argv[1]
cases = [
    ('ftp://example.test/', 'scheme ftp is not supported'),
    ('http://example.test:99999/', 'port "99999"'),
    ('http://example.test:8a/', 'port "8a"'),
    ('http:///page', 'names no host'),
    ('example.test/page', 'not a URL'),
]
failures = []
for url, says in cases:
    run = subprocess.run([program, url], capture_output=True, text=True, timeout=60, env=dict(os.environ, LANTERN_LANG='en'))
    if run.returncode != 2 or says not in run.stderr:
        failures.append(f'{url}: status {run.returncode}: {run.stderr}')
print('\n'.join(failures) or 'lantern-harvest: every unusable URL named for its cause')
sys.exit(1 if failures else 0)
