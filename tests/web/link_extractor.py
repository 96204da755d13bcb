#!/usr/bin/env python3
"""Independent link extractor for the harvester's tests.

Finds the links of one page with Python's html.parser and resolves them by the harvester's
rules, written here afresh: tags a, frame, iframe, base (links) and img (images); the first
href or src attribute with a non-empty value; "/x" and "//x" on the page's host; http URLs of any
case as written; other schemes dropped; relative values under the page's folder; "." and ".."
segments removed, ".." never removing the first segment after the host; runs of "/" collapsed,
"\\" taken as "/"; query and fragment kept.

usage: link_extractor.py PAGE_FILE PAGE_URL [PAGE_FILE PAGE_URL ...]
prints, for each page, a line "page", a tab and its URL, then one line per link: "link" or
"image", a tab, the absolute URL (bytes as in the page).
"""
import re
import sys
from html.parser import HTMLParser

LINK_TAGS = {"a", "frame", "iframe", "base"}


def split_page_url(url):
    m = re.match(r"(?i)(http)://([^/]+)(.*)", url, re.S)
    if not m:
        return "", "", ""
    scheme, host, path = m.group(1), m.group(2), m.group(3)
    path = re.split(r"[?#]", path, maxsplit=1)[0]
    cut = path.rfind("/")
    return scheme, host, path[: cut + 1] if cut >= 0 else "/"


def normalise(path):
    # path is "//host/..."
    m = re.match(r"//([^/\\]*)([^?#]*)(.*)", path, re.S)
    host, middle, tail = m.group(1), m.group(2), m.group(3)
    kept = []
    folder = False
    for segment in re.split(r"[/\\]", middle):
        if not segment:
            continue
        folder = segment in (".", "..")
        if segment == "..":
            if len(kept) > 1:
                kept.pop()
        elif segment != ".":
            kept.append(segment)
    if middle and middle[-1] in "/\\":
        folder = True
    out = "//" + host + "".join("/" + s for s in kept)
    if folder or (not kept and middle):
        out += "/"
    return out + tail


def resolve(value, scheme, host, base):
    m = re.match(r"(?i)(http)://([^/]+)(.*)", value, re.S)
    if value.startswith("/"):
        link_scheme, path = scheme, "//" + host + value
    elif m:
        link_scheme, path = m.group(1), "//" + m.group(2) + m.group(3)
    elif ":" in value:
        link_scheme, rest = value.split(":", 1)
        if link_scheme.lower() != "http":
            return None
        path = "//" + host + base + rest
    else:
        link_scheme, path = scheme, "//" + host + base + value
    link = link_scheme + ":" + normalise(path)
    return link if re.match(r"(?i)http://[^/]", link) else None


class Extractor(HTMLParser):
    def __init__(self, page_url):
        super().__init__(convert_charrefs=True)
        self.scheme, self.host, self.base = split_page_url(page_url)
        self.found = []

    def handle_starttag(self, tag, attrs):
        if tag not in LINK_TAGS and tag != "img":
            return
        for name, value in attrs:
            if name in ("href", "src") and value:
                link = resolve(value, self.scheme, self.host, self.base)
                if link is not None:
                    self.found.append(("image" if tag == "img" else "link", link))
                return

    handle_startendtag = handle_starttag


def main():
    out = sys.stdout.buffer
    args = sys.argv[1:]
    for file_name, url in zip(args[0::2], args[1::2]):
        with open(file_name, "rb") as page:
            text = page.read().decode("latin-1")
        extractor = Extractor(url)
        extractor.feed(text)
        extractor.close()
        out.write(b"page\t" + url.encode("latin-1") + b"\n")
        for kind, link in extractor.found:
            out.write(kind.encode() + b"\t" + link.encode("latin-1", "backslashreplace") + b"\n")


if __name__ == "__main__":
    main()
