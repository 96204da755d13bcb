#!/usr/bin/env python3
"""Prints the part tree of every message file named on the command line, as Python's email
package sees it, for the part-tree test to compare with its own. Files without any CR LF are
read with their line feeds as CR LF, as a mailbox stores them.

Per file:   FILE <path> / DEFECTS <count> / PART <depth> <media type> per part in pre-order /
            BODY <part index> <hex of the text body in code page 932> per text leaf whose
            charset Python knows / END
"""
import sys
from email import message_from_bytes, policy


def walk(part, depth, out):
    out.append((depth, part))
    payload = part.get_payload()
    if part.is_multipart() and isinstance(payload, list):
        for child in payload:
            walk(child, depth + 1, out)


def main():
    for path in sys.argv[1:]:
        with open(path, 'rb') as f:
            data = f.read()
        if b'\r\n' not in data:
            data = data.replace(b'\n', b'\r\n')
        message = message_from_bytes(data, policy=policy.default)
        parts = []
        walk(message, 0, parts)
        defects = sum(len(p.defects) for _, p in parts)
        print('FILE', path)
        print('DEFECTS', defects)
        for depth, part in parts:
            print('PART', depth, part.get_content_type())
        for index, (depth, part) in enumerate(parts):
            if part.get_content_maintype() != 'text' or part.is_multipart():
                continue
            try:
                text = part.get_content()
            except (LookupError, UnicodeError):
                continue
            body = text.encode('cp932', errors='replace')
            print('BODY', index, body.hex())
        print('END')


if __name__ == '__main__':
    main()
