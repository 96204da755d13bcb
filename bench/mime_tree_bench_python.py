#!/usr/bin/env python3
"""Peer of bench/mime_tree_bench.cpp: every message file of a folder parsed with Python's email
package (message_from_bytes, policy.default) and get_content() called on every leaf, in
memory, repeated; prints the best CPU time of one pass over the folder in milliseconds."""
import os
import sys
import time
from email import message_from_bytes, policy


def leaves(part):
    if part.is_multipart():
        for child in part.iter_parts():
            yield from leaves(child)
    else:
        yield part


def one_pass(texts):
    for data in texts:
        message = message_from_bytes(data, policy=policy.default)
        for leaf in leaves(message):
            try:
                leaf.get_content()
            except (LookupError, UnicodeError, KeyError, ValueError):
                pass


def main():
    folder, passes = sys.argv[1], int(sys.argv[2])
    texts = []
    for root, _, files in sorted(os.walk(folder)):
        for name in sorted(files):
            if name != 'MANIFEST.txt':
                with open(os.path.join(root, name), 'rb') as f:
                    texts.append(f.read())
    best = None
    for _ in range(passes):
        start = time.process_time()
        one_pass(texts)
        elapsed = (time.process_time() - start) * 1000
        best = elapsed if best is None else min(best, elapsed)
    print(f'{best:.3f}')


if __name__ == '__main__':
    main()
