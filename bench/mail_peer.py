#!/usr/bin/env python3
"""The Python peer of mail_content: the standard library's email package
(policy.default) reading the same stored messages and extracting what the
program shows of each: the list fields, the HTML and text bodies, and every
other part's name and decoded size.

usage: mail_peer.py DIR

Reads every *.eml of DIR into memory first, then parses them all once and
prints one line: messages, CPU seconds of the parsing alone, then for a
sanity check against the C++ side the messages with HTML, with text, the
other parts and their decoded bytes, and the messages that raised.
"""

import email.parser
import email.policy
import os
import sys
import time

PARSER = email.parser.BytesParser(policy=email.policy.default)


def addresses(header):
    if header is None:
        return []
    try:
        return [(a.display_name, a.addr_spec) for a in header.addresses]
    except Exception:
        return []


def content(part):
    if part is None:
        return ""
    try:
        return part.get_content()
    except (LookupError, UnicodeError):
        # A charset Python does not know: the bytes as Latin-1, as mail
        # programs fall back.
        return (part.get_payload(decode=True) or b"").decode("latin-1")


def extract(raw):
    msg = PARSER.parsebytes(raw)
    date = msg["date"]
    fields = {
        "messageId": str(msg["message-id"] or ""),
        "inReplyTo": str(msg["in-reply-to"] or ""),
        "references": str(msg["references"] or "").split(),
        "from": addresses(msg["from"] or msg["sender"]),
        "to": addresses(msg["to"]),
        "cc": addresses(msg["cc"]),
        "replyTo": addresses(msg["reply-to"]),
        "subject": str(msg["subject"] or ""),
        "date": getattr(date, "datetime", None),
    }
    html_part = msg.get_body(("html",))
    text_part = msg.get_body(("plain",))
    parts = []
    for part in msg.walk():
        if part.is_multipart() or part is html_part or part is text_part:
            continue
        payload = part.get_payload(decode=True) or b""
        parts.append((part.get_filename() or "", len(payload)))
    return fields, content(html_part), content(text_part), parts


def main():
    folder = sys.argv[1]
    names = sorted(n for n in os.listdir(folder) if n.endswith(".eml"))
    raws = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            raws.append(f.read())
    html = text = parts = part_bytes = failed = 0
    start = time.process_time()
    for raw in raws:
        try:
            _, h, t, p = extract(raw)
        except Exception:
            failed += 1
            continue
        html += bool(h)
        text += bool(t)
        parts += len(p)
        part_bytes += sum(size for _, size in p)
    seconds = time.process_time() - start
    print("%d\t%.4f\t%d\t%d\t%d\t%d\t%d" % (len(raws), seconds, html, text, parts, part_bytes, failed), flush=True)


if __name__ == "__main__":
    sys.exit(main())
