#!/usr/bin/env python3
"""The Python peer of parse_bench: BeautifulSoup extracting the same home-page
facts (title, description, viewport, generator, copyright year, booking
services and links, social networks) from the same files.

usage: parse_peer.py [--year N] [--facts] [--timeout S] FILE...

Prints one line per file: the path, a tab, then MB/s
(10^6 bytes per CPU second)
or "<bound" when not one run finished within the time-out (wall clock). With --facts, the
facts follow as JSON after a second tab, for comparing with bmctl site parse.
"""

import argparse
import json
import re
import signal
import sys
import time

from bs4 import BeautifulSoup

BOOKING = [
    ("calendly.com", "Calendly"), ("acuityscheduling.com", "Acuity Scheduling"),
    ("squareup.com/appointments", "Square Appointments"), ("book.squareup.com", "Square Appointments"),
    ("square.site/book", "Square Appointments"), ("booksy.com", "Booksy"), ("vagaro.com", "Vagaro"),
    ("fresha.com", "Fresha"), ("mindbodyonline.com", "Mindbody"), ("mindbody.io", "Mindbody"),
    ("opentable.", "OpenTable"), ("resy.com", "Resy"), ("sevenrooms.com", "SevenRooms"),
    ("exploretock.com", "Tock"), ("quandoo.", "Quandoo"), ("thefork.", "TheFork"),
    ("lafourchette.", "TheFork"), ("yelp.com/reservations", "Yelp Reservations"), ("zocdoc.com", "Zocdoc"),
    ("janeapp.com", "Jane"), ("setmore.com", "Setmore"), ("simplybook.", "SimplyBook.me"),
    ("schedulicity.com", "Schedulicity"), ("booker.com", "Booker"), ("gettimely.com", "Timely"),
    ("phorest.com", "Phorest"), ("styleseat.com", "StyleSeat"), ("glossgenius.com", "GlossGenius"),
    ("youcanbook.me", "YouCanBookMe"), ("appointy.com", "Appointy"), ("doctolib.", "Doctolib"),
    ("treatwell.", "Treatwell"), ("planity.com", "Planity"), ("zenoti.com", "Zenoti"),
    ("joinblvd.com", "Boulevard"), ("wellnessliving.com", "WellnessLiving"), ("glofox.com", "Glofox"),
    ("pike13.com", "Pike13"), ("momence.com", "Momence"), ("bookeo.com", "Bookeo"),
    ("checkfront.com", "Checkfront"), ("fareharbor.com", "FareHarbor"), ("cloudbeds.com", "Cloudbeds"),
    ("siteminder.com", "SiteMinder"), ("nexhealth.com", "NexHealth"), ("localmed.com", "LocalMed"),
    ("tidycal.com", "TidyCal"), ("meetings.hubspot.com", "HubSpot Meetings"),
    ("calendar.google.com/calendar/appointments", "Google Calendar"), ("booking.com", "Booking.com"),
]

SOCIAL = [
    ("facebook.com", "facebook"), ("fb.com", "facebook"), ("instagram.com", "instagram"),
    ("tiktok.com", "tiktok"), ("linkedin.com", "linkedin"), ("x.com", "x"), ("twitter.com", "x"),
    ("youtube.com", "youtube"), ("youtu.be", "youtube"), ("pinterest.com", "pinterest"),
]

BOOKING_RE = re.compile(
    r"\b(book (now|online|an? appointment|appointment|a table|a visit|a consultation)|"
    r"schedule (an? )?(appointment|visit|consultation)|request an? appointment|make a reservation|"
    r"reservations?|reserve (a table|now|online)|r[ée]server|prendre (un )?rendez-vous|"
    r"rendez-vous en ligne|reservar|pedir cita|termin (buchen|vereinbaren)|online buchen|agendar|"
    r"marcar consulta|prenota)\b", re.IGNORECASE)

COPYRIGHT_RE = re.compile(
    r"(?:©|\(c\)|\bcopyright\b)[^0-9<>]{0,24}((?:19|20)\d{2})(?:\s*[-–—/]\s*((?:19|20)\d{2}))?",
    re.IGNORECASE)


def cut(text, n):
    return text if len(text) <= n else text[: n - 1].strip() + "…"


def social_network(href):
    link = href.strip().lower()
    for prefix in ("http://", "https://", "//"):
        if link.startswith(prefix):
            rest = link[len(prefix):]
            break
    else:
        return None
    host = re.split(r"[/?#]", rest, maxsplit=1)[0].split(":")[0]
    for domain, label in SOCIAL:
        if host == domain or host.endswith("." + domain):
            if any(s in link for s in ("/sharer", "/share?", "intent/tweet", "/plugins/")):
                return None
            return label
    return None


def facts(raw, year):
    text = raw.decode("utf-8", errors="replace")
    low = text.lower()
    booking = {label for needle, label in BOOKING if needle in low}
    soup = BeautifulSoup(text, "html.parser")

    title = soup.find("title")
    out = {"title": cut(" ".join(title.get_text().split()), 120) if title else "",
           "description": False, "viewport": False, "generator": ""}
    for meta in soup.find_all("meta"):
        key = ""
        for name in ("name", "property", "itemprop"):
            value = (meta.get(name) or "").strip()
            if value:
                key = value.lower()
                break
        content = (meta.get("content") or "").strip()
        if key == "generator" and content and not out["generator"]:
            out["generator"] = cut(" ".join(content.split()), 80)
        elif key == "description" and content:
            out["description"] = True
        elif key == "viewport":
            v = content.replace(" ", "").lower()
            if "width=device-width" in v or "initial-scale=" in v:
                out["viewport"] = True

    social = set()
    for tag in soup.find_all(href=True):
        net = social_network(tag["href"])
        if net:
            social.add(net)
    for tag in soup.find_all(["a", "button"]):
        label = (tag.get("aria-label") or "") + " " + (tag.get("title") or "")
        words = " ".join(tag.get_text(" ")[:400].split())
        if BOOKING_RE.search(label) or BOOKING_RE.search(words):
            booking.add("Booking link")

    for tag in soup.find_all(["script", "style", "noscript", "template", "title"]):
        tag.decompose()
    page = " ".join(soup.get_text(" ").split())
    best = 0
    for m in COPYRIGHT_RE.finditer(page):
        for y in m.groups():
            if y and 1994 < int(y) <= year + 1:
                best = max(best, int(y))
    out["copyrightYear"] = best
    out["booking"] = sorted(booking)
    out["social"] = sorted(social)
    return out


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--year", type=int, default=time.localtime().tm_year)
    ap.add_argument("--facts", action="store_true")
    ap.add_argument("--timeout", type=int, default=30)
    ap.add_argument("--min-seconds", type=float, default=1.0)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    signal.signal(signal.SIGALRM, on_alarm)
    for path in args.files:
        with open(path, "rb") as f:
            raw = f.read()
        runs, start, result = [], time.process_time(), None
        try:
            signal.alarm(args.timeout)
            while not runs or time.process_time() - start < args.min_seconds:
                t0 = time.process_time()
                result = facts(raw, args.year)
                runs.append(time.process_time() - t0)
        except Timeout:
            pass
        signal.alarm(0)
        if runs:
            # The median run, as on the C++ side.
            rate = "%.2f" % (len(raw) / sorted(runs)[len(runs) // 2] / 1e6)
        else:
            # Not one run within the time-out: an upper bound.
            rate = "<%.3f" % (len(raw) / args.timeout / 1e6)
        line = path + "\t" + rate
        if args.facts and result is not None:
            line += "\t" + json.dumps(result, ensure_ascii=False)
        print(line, flush=True)


if __name__ == "__main__":
    sys.exit(main())
