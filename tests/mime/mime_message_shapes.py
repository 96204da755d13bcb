#!/usr/bin/env python3
"""Prints, for each message file given, the shape of its part tree as Python's email package
sees it: "path<TAB>defects<TAB>shape<TAB>bodies", where shape is the media type, and for a
multipart or a message/rfc822 entity its parts in brackets, comma-separated ("multipart/mixed[
text/plain,image/png]"), and bodies has one entry per leaf in the same order: the MD5 of the
decoded text body in Shift_JIS, or "*" where no such text is to be compared (not text, or in a
charset whose conversion is not Python's to make). Bare line feeds are made CR LF first, as a
POP3 server sends them. An entity without a Content-Type field prints as "-": Python's default
media type is a rule of its own.
"""
import email
import email.policy
import hashlib
import re
import sys


def shape(entity):
    media = entity.get_content_type() if entity.get("Content-Type") is not None else "-"
    if entity.is_multipart():
        return media + "[" + ",".join(shape(part) for part in entity.get_payload()) + "]"
    return media


JAPANESE = {"iso-2022-jp", "shift_jis", "euc-jp", "cp932", "windows-31j"}


def bodies(entity):
    if entity.is_multipart():
        return [digest for part in entity.get_payload() for digest in bodies(part)]
    if entity.get_content_maintype() != "text":
        return ["*"]
    payload = entity.get_payload(decode=True) or b""
    charset = (entity.get_content_charset() or "").lower()
    try:
        if charset in JAPANESE:
            text = payload.decode(charset).encode("cp932")
        elif all(b < 0x80 and b != 0x1B for b in payload):
            text = payload
        else:
            return ["*"]
    except (UnicodeError, LookupError):
        return ["*"]
    return [hashlib.md5(text).hexdigest()]


def defects(entity):
    found = list(entity.defects)
    if entity.is_multipart():
        for part in entity.get_payload():
            found += defects(part)
    return found


for path in sys.argv[1:]:
    with open(path, "rb") as f:
        data = re.sub(rb"(?<!\r)\n", b"\r\n", f.read())
    message = email.message_from_bytes(data, policy=email.policy.compat32)
    # Decoding comes first: Python notes a body it cannot decode as a defect only then.
    texts = ",".join(bodies(message))
    print(f"{path}\t{len(defects(message))}\t{shape(message)}\t{texts}")
