#!/usr/bin/python3
"""The Python peer of mail_list: the standard library's imaplib and email
package (policy.default) doing the listing the engine does on a signed-in
connection: SELECT, the window FETCH of UID, flags, size and arrival date,
one UID FETCH of the whole messages, each parsed to the same header fields
and snippet, a body file per message and the index written as the engine
writes its cache (temporary file, write, close, chmod, rename).

usage: mail_list_peer.py   (settings on standard input, see below)

The first line of standard input is JSON: host, port, ca, user, password,
cache (a folder of its own), limit. The password comes this way so that it
is never in an argument list. Then one word per line:
  sync  empty the cache folder, then list; prints "ms cpu_ms bodies"
  bare  the same commands with no parsing, files or records; same output
  quit
Times are wall and CPU milliseconds of the listing alone.
"""

import email.parser
import email.policy
import email.utils
import html
import imaplib
import json
import os
import re
import shutil
import ssl
import sys
import time

PARSER = email.parser.BytesParser(policy=email.policy.default)
WINDOW_ITEMS = "(UID FLAGS RFC822.SIZE INTERNALDATE)"
BODY_ITEMS = "(UID BODY.PEEK[])"
UID_RE = re.compile(rb"UID (\d+)")
FLAGS_RE = re.compile(rb"FLAGS \(([^)]*)\)")
SIZE_RE = re.compile(rb"RFC822\.SIZE (\d+)")
DATE_RE = re.compile(rb'INTERNALDATE "([^"]+)"')
TAG_RE = re.compile(r"<[^>]*>")
SPACE_RE = re.compile(r"\s+")


def number_set(numbers):
    """Sorted ranges, as the engine sends them: 1:3,7,9:12."""
    out, run = [], None
    for n in sorted(numbers):
        if run and n == run[1] + 1:
            run[1] = n
            continue
        if run:
            out.append(run)
        run = [n, n]
    if run:
        out.append(run)
    return ",".join(str(a) if a == b else f"{a}:{b}" for a, b in out)


def write_file(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(tmp, 0o600)
    os.rename(tmp, path)


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def address(a):
    out = {"name": a.display_name} if a.display_name else {}
    out["email"] = a.addr_spec
    return out


def addresses(msg, name):
    header = msg[name]
    if header is None:
        return []
    try:
        return [address(a) for a in header.addresses]
    except Exception:
        return []


def content(part):
    """A part's text with LF line ends, as the program keeps it."""
    if part is None:
        return ""
    try:
        text = part.get_content()
    except (LookupError, UnicodeError):
        text = (part.get_payload(decode=True) or b"").decode("latin-1")
    return text.replace("\r\n", "\n")


def shortened(text, n=160):
    """At most n characters, cut at a space among the last 30 with an ellipsis."""
    if len(text) <= n:
        return text
    cut = text.rfind(" ", n - 29, n + 1)
    return text[:cut if cut >= 0 else n].strip() + "\u2026"


def snippet(text, html_text):
    """The first lines that are not quotes, in one line of 160 characters."""
    source = text if text.strip() else html.unescape(TAG_RE.sub(" ", html_text))
    kept = [line.strip() for line in source.split("\n")]
    kept = " ".join(line for line in kept if line and not line.startswith(">"))
    result = SPACE_RE.sub(" ", kept).strip() or SPACE_RE.sub(" ", source).strip()
    return shortened(result)


def millis(date_header, fallback):
    try:
        return int(date_header.datetime.timestamp() * 1000)
    except Exception:
        return fallback


def window_of(data):
    window = {}
    for line in data:
        if not isinstance(line, bytes):
            continue
        uid = UID_RE.search(line)
        if not uid:
            continue
        flags = FLAGS_RE.search(line)
        size = SIZE_RE.search(line)
        date = DATE_RE.search(line)
        arrived = imaplib.Internaldate2tuple(b'INTERNALDATE "' + date.group(1) + b'"') if date else None
        window[int(uid.group(1))] = {
            "flags": flags.group(1).decode().split() if flags else [],
            "size": int(size.group(1)) if size else 0,
            "date": int(time.mktime(arrived) * 1000) if arrived else 0,
        }
    return window


def header_of(uid, raw, meta):
    msg = PARSER.parsebytes(raw)
    text_part, html_part = msg.get_body(("plain",)), msg.get_body(("html",))
    text, html_text = content(text_part), content(html_part)
    attachments = []
    for i, part in enumerate(msg.iter_attachments()):
        entry = {"index": i, "name": part.get_filename() or "", "type": part.get_content_type(),
                 "size": len(part.get_payload(decode=True) or b""),
                 "inline": part.get_content_disposition() == "inline"}
        if part["content-id"]:
            entry["contentId"] = str(part["content-id"]).strip("<>")
        attachments.append(entry)
    body = {"uid": uid, "folder": "inbox", "html": html_text, "text": text, "attachments": attachments}
    sender = addresses(msg, "from") or addresses(msg, "sender")
    header = {"uid": uid, "folder": "inbox", "messageId": str(msg["message-id"] or "").strip()}
    if msg["in-reply-to"]:
        header["inReplyTo"] = str(msg["in-reply-to"]).strip()
    if msg["references"]:
        header["references"] = str(msg["references"]).split()
    header["from"] = sender[0] if sender else {"email": ""}
    header["to"] = addresses(msg, "to")
    for key, name in (("cc", "cc"), ("replyTo", "reply-to")):
        found = addresses(msg, name)
        if found:
            header[key] = found
    flags = {f.lower() for f in meta["flags"]}
    header.update({
        "subject": " ".join(str(msg["subject"] or "").split()),
        "date": millis(msg["date"], meta["date"]),
        "seen": "\\seen" in flags, "flagged": "\\flagged" in flags, "answered": "\\answered" in flags,
        "snippet": snippet(text, html_text),
        "hasAttachments": bool(attachments),
        "size": meta["size"],
    })
    return header, body


class Peer:
    def __init__(self, settings):
        ctx = ssl.create_default_context(cafile=settings["ca"])
        self.imap = imaplib.IMAP4_SSL(settings["host"], settings["port"], ssl_context=ctx)
        self.imap.login(settings["user"], settings["password"])
        self.cache = settings["cache"]
        self.limit = settings["limit"]

    def window(self):
        typ, data = self.imap.select('"INBOX"')
        if typ != "OK":
            raise RuntimeError("SELECT refused")
        count = int(data[0])
        validity = int(self.imap.untagged_responses.get("UIDVALIDITY", [b"0"])[-1])
        first = max(1, count - self.limit + 1)
        typ, data = self.imap.fetch(f"{first}:{count}", WINDOW_ITEMS)
        if typ != "OK":
            raise RuntimeError("FETCH refused")
        return validity, window_of(data)

    def bodies(self, uids):
        typ, data = self.imap.uid("FETCH", number_set(uids), BODY_ITEMS)
        if typ != "OK":
            raise RuntimeError("UID FETCH refused")
        for item in data:
            if isinstance(item, tuple):
                uid = UID_RE.search(item[0])
                if uid:
                    yield int(uid.group(1)), item[1]

    def sync(self):
        started = time.time()
        validity, window = self.window()
        os.makedirs(self.cache, mode=0o700, exist_ok=True)
        headers = {}
        for uid, raw in self.bodies(window):
            header, body = header_of(uid, raw, window[uid])
            write_file(os.path.join(self.cache, f"{uid}.json"), dumps(body))
            headers[uid] = header
        index = {"mailbox": "INBOX", "uidValidity": validity, "synced": int(started * 1000),
                 "messages": {str(uid): headers[uid] for uid in sorted(headers)}}
        write_file(os.path.join(self.cache, "index.json"), dumps(index))
        listed = sorted(headers.values(), key=lambda h: (h["date"], h["uid"]), reverse=True)
        return len(listed)

    def bare(self):
        _, window = self.window()
        return sum(1 for _ in self.bodies(window))


def main():
    settings = json.loads(sys.stdin.readline())
    peer = Peer(settings)
    settings["password"] = None
    for line in sys.stdin:
        word = line.strip()
        if word == "quit":
            break
        if word == "sync":
            shutil.rmtree(peer.cache, ignore_errors=True)
        wall, cpu = time.perf_counter(), time.process_time()
        try:
            bodies = peer.sync() if word == "sync" else peer.bare()
        except Exception as e:
            print(f"error {type(e).__name__}: {e}", flush=True)
            continue
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        print(f"{wall * 1000:.3f} {cpu * 1000:.3f} {bodies}", flush=True)
    peer.imap.logout()


if __name__ == "__main__":
    sys.exit(main())
