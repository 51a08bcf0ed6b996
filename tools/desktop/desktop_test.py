#!/usr/bin/env python3
"""The desktop program end to end: the real binary, its real window and page.

Runs under a private Xvfb with openbox; every program start gets its own
data, key, configuration, runtime and temporary folders. The page is driven
through WebKit's own WebDriver, which the program allows only when started
with --automation.

    python3 tools/desktop/desktop_test.py --binary build/debug/host/app/brindlemoor \
        [--artefacts build/debug/artefacts] [unittest arguments]
"""

import argparse
import base64
import hashlib
import hmac
import http.server
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import unittest
import urllib.parse

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BINARY = None
TRYOUT_BINARY = None  # the program built against the loopback fakes
ARTEFACTS = None
DESKTOP = None
WORKDIR = None

SCREEN = (1920, 1080)
DEFAULT_PLACEMENT = (115, 65, 1689, 950)  # 88 % of 1920x1080, centred
HEADERS = {
    "x-content-type-options": "nosniff",
    "content-security-policy": "frame-ancestors 'none'; object-src 'none'; base-uri 'none'",
}
# Shorter than the close gate's 6 s: a close that waited for it fails here.
ANSWERED_CLOSE_LIMIT = 5.0
NOTE = "unsaved-at-close.note"

_profiles = 0


def new_profile(name):
    global _profiles
    _profiles += 1
    return harness.Profile(DESKTOP, WORKDIR, f"{_profiles:02d}-{name[:16]}")


def start(profile, binary=None):
    program = harness.Program(DESKTOP, profile, binary or BINARY)
    # The page subscribes to the host's events while it boots; wait for it
    # to finish booting so a test's close meets a page that can answer.
    program.session.run("""
        if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r, {once: true}));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));""")
    return program


ENTER = "\ue007"  # the Enter key in WebDriver's key codes


# Quits after the script has answered: a program that closes while WebDriver
# still waits for the script's reply makes the call fail.
QUIT = "setTimeout(() => window.brindlemoor.runtime.quit(), 0); return true;"


def totp(key_base32, at=None):
    """The six-digit code an authenticator app shows for the key at `at`."""
    key = base64.b32decode(key_base32 + "=" * (-len(key_base32) % 8))
    step = int((time.time() if at is None else at) // 30)
    mac = hmac.new(key, struct.pack(">Q", step), hashlib.sha1).digest()
    offset = mac[-1] & 15
    return f"{(struct.unpack('>I', mac[offset:offset + 4])[0] & 0x7FFFFFFF) % 1_000_000:06d}"


class NewUserTest(unittest.TestCase):
    """The interface in the real window, from a first start."""

    PASSWORD = "correct horse battery"

    def fill(self, s, css, text, timeout=20):
        element = harness.wait_for(lambda: self._find(s, css), timeout, what=css)
        s.type(element, text)

    def sign_up(self, s):
        self.fill(s, "input[name=email]", "ann@harbour.example" + ENTER)
        self.fill(s, "input[name=name]", "Ann Hale")
        self.fill(s, "input[name=new-password]", self.PASSWORD + ENTER)
        self.fill(s, "input[name=workspace-name]", "Northside Web Studio")
        self.fill(s, "input[name=city]", "Leeds" + ENTER)
        self.wait_main_layout(s)

    def wait_main_layout(self, s):
        harness.wait_for(lambda: s.execute("return !!document.querySelector('nav') && "
                                           "document.body.innerText.includes('Saved');"), 30,
                         what="the main layout with its workspace saved")

    def test_account_onboarding_and_a_saved_workspace(self):
        profile = new_profile("newuser")
        program = start(profile)
        self.addCleanup(program.kill)
        s = program.session
        self.sign_up(s)
        folder = os.path.join(profile.dirs["LOCALAPPDATA"], "Brindlemoor", "workspaces")
        names = [n for n in os.listdir(folder) if n.endswith(".json") and not n.startswith("_")]
        self.assertEqual(len(names), 1, names)
        with open(os.path.join(folder, names[0]), "rb") as f:
            self.assertTrue(f.read().startswith(b"TLVNS-DPAPI1\n"))  # sealed, never plain
        # Closing asks the page to save first; it answers and the program ends.
        s.execute(QUIT)
        self.assertLess(program.wait_exit(ANSWERED_CLOSE_LIMIT + 5), ANSWERED_CLOSE_LIMIT)

    def test_two_step_key_is_sealed_by_the_host_and_opens_after_a_restart(self):
        profile = new_profile("twostep")
        program = start(profile)
        self.addCleanup(program.kill)
        s = program.session
        self.sign_up(s)
        s.execute("location.hash = '#/settings/security'; return true;")
        harness.wait_for(lambda: s.execute("""
            const b = [...document.querySelectorAll('button')]
              .find((x) => x.textContent.includes('Set up two-step verification'));
            if (b) b.click();
            return !!b;"""), 20, what="the set-up button")
        # A sensitive change may ask for the password again first.
        harness.wait_for(lambda: self._find(s, "code.mfa-key") or self._find(s, "input[name=confirm-password]"),
                         20, what="the key or the password prompt")
        if self._find(s, "input[name=confirm-password]") and not self._find(s, "code.mfa-key"):
            self.fill(s, "input[name=confirm-password]", self.PASSWORD + ENTER)
        key = harness.wait_for(lambda: s.execute(
            "const k = document.querySelector('code.mfa-key'); return k && k.textContent.replace(/\\s+/g, '');"),
            20, what="the two-step key")
        # Stay clear of a step boundary so the code is still current when it arrives.
        if time.time() % 30 > 25:
            time.sleep(30 - time.time() % 30 + 0.5)
        self.fill(s, "input[name=setup-code]", totp(key) + ENTER)
        stored = harness.wait_for(lambda: s.execute("""
            const all = JSON.parse(localStorage.getItem('brindlemoor:accounts') || '{}');
            const a = all['ann@harbour.example'];
            return a && a.mfa && a.mfa.secret;"""), 20, what="the stored two-step key")
        self.assertTrue(stored.startswith("dpapi:"), "the key must be stored sealed")
        self.assertNotIn(key.upper(), stored.upper())

        # A restart: sign out, close, start again, and sign in with a fresh code.
        s.execute("localStorage.removeItem('brindlemoor:session'); sessionStorage.clear();" + QUIT)
        program.wait_exit(ANSWERED_CLOSE_LIMIT + 5)
        program = start(profile)
        self.addCleanup(program.kill)
        s = program.session
        self.fill(s, "input[name=email]", "ann@harbour.example" + ENTER)
        self.fill(s, "input[name=password]", self.PASSWORD + ENTER)
        if time.time() % 30 > 25:
            time.sleep(30 - time.time() % 30 + 0.5)
        # The same step's code was used at set-up; the next one is also accepted.
        self.fill(s, "input[name=code]", totp(key, time.time() + 30) + ENTER)
        self.wait_main_layout(s)

    @staticmethod
    def _find(session, css):
        try:
            return session.find(css)
        except Exception:
            return None


# The try-out program asks the geocoder and the Overpass fake on these ports.
# The business search fake has no part in its scans; it gets a port of its
# own all the same, off its default, and the test checks it is never asked.
FAKE_PORTS = {"FAKE_PLACES_PORT": "18787", "FAKE_GEOCODER_PORT": "18788", "FAKE_SITES_PORT": "18789",
              "FAKE_OVERPASS_PORT": "18790"}
OSM_CREDIT = "\u00a9 OpenStreetMap contributors"


class ScanTest(unittest.TestCase):
    """A whole area scan in the real window with no hosted business search:
    the place comes from the loopback geocoder, the businesses from the
    Overpass fake's town through the host's gateway, and every website check
    goes to the host's real checker, which the try-out program lets reach
    the loopback website farm (and nothing else of loopback)."""

    CATEGORIES = ("dentist", "cafe", "bakery")
    # What the fixture town has of them within the default 2 km: closed ones
    # and one with no usable position left out, the bakery mapped twice as one,
    # the two cafés of one name 300 m apart as two.
    FOUND = ["Harbour Dental Practice", "Quayside Smiles", "Mill Lane Dental Studio", "Brightwater Orthodontics",
             "Bean Counter Coffee", "Bean Counter Quayside", "The Little Teapot", "The Corner Caf\u00e9",
             "The Corner Caf\u00e9", "Crumbs Bakery", "The Daily Loaf", "Crust & Co", "Ros\u00e9 & Crumb Patisserie",
             "\u03a6\u03bf\u03cd\u03c1\u03bd\u03bf\u03c2 \u0391\u03b8\u03ae\u03bd\u03b1"]
    # Their websites on the farm (tools/fakes/sites.mjs): Harbour Dental's
    # modern site, Mill Lane's page that is gone, Bean Counter Quayside's old
    # site and the bakery's, untouched for years.
    ON_FARM = ["/bean-counter-quayside", "/crumbs-bakery", "/harbour-dental-practice", "/mill-lane-dental-studio"]

    @classmethod
    def setUpClass(cls):
        if not TRYOUT_BINARY:
            raise unittest.SkipTest("no --tryout-binary given")
        root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
        cls.fakes = subprocess.Popen(["node", os.path.join(root, "tools", "fakes", "serve.mjs")],
                                     env={**os.environ, **FAKE_PORTS}, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for _ in range(4):  # one line per fake once they all listen
            line = cls.fakes.stdout.readline()
            if not line:
                raise RuntimeError("the fakes did not start")

    @classmethod
    def tearDownClass(cls):
        cls.fakes.terminate()
        cls.fakes.wait(10)

    def fake_calls(self):
        self.fakes.stdin.write("calls\n")
        self.fakes.stdin.flush()
        return json.loads(self.fakes.stdout.readline())

    @staticmethod
    def credit_in(s, css):
        return s.execute("return document.querySelector(arguments[0] + ' .osm-attribution')?.textContent ?? '';", css)

    @staticmethod
    def keep_screenshot(s, name):
        if ARTEFACTS:
            os.makedirs(ARTEFACTS, exist_ok=True)
            path = os.path.join(ARTEFACTS, name)
            with open(path, "wb") as f:
                f.write(s.screenshot_png())
            return path
        return None

    def test_scan_an_area_on_the_map_and_work_the_ranked_list(self):
        profile = new_profile("scan")
        program = start(profile, TRYOUT_BINARY)
        self.addCleanup(program.kill)
        s = program.session
        try:
            self.walk_the_scan(s, profile)
            self.walk_the_report(s, profile)
            self.walk_the_proposal(s, profile)
        except BaseException:
            path = self.keep_screenshot(s, "scan-failure.png")
            print(f"\nscreenshot of the page when the scan test failed: {path}", file=sys.stderr)
            raise
        self.keep_screenshot(s, "scan-business-drawer.png")

    def walk_the_scan(self, s, profile):
        ui = NewUserTest()
        ui.sign_up(s)
        s.click(ui._find(s, "nav a[href='#/scans']"))
        s.click(harness.wait_for(lambda: ui._find(s, ".scans-page a[href='#/scans/new']"), 20, what="New scan"))
        # The place search starts with the city given at sign-up.
        place = harness.wait_for(lambda: ui._find(s, "input[name=place]"), 20, what="the place search")
        s.clear(place)
        ui.fill(s, "input[name=place]", "Portmouth")
        s.click(harness.wait_for(lambda: ui._find(s, ".scan-place-results [role=option]"), 20, what="places found"))
        for category in self.CATEGORIES:
            s.click(ui._find(s, f".scan-category[data-category={category}]"))
        # The map is this build's only source: nothing to choose, and its credit shows before the start.
        self.assertIsNone(ui._find(s, "input[name=source]"))
        self.assertIn(OSM_CREDIT, self.credit_in(s, ".scan-new"))
        s.click(ui._find(s, "button[name=start-scan]"))

        ended = harness.wait_for(lambda: s.execute("""
            const failed = document.querySelector('.scan-failed');
            if (failed) return {failed: failed.innerText};
            if (!document.querySelector('.scan-finished')) return null;
            return {names: [...document.querySelectorAll('.scan-business-list .scan-business-name')]
              .map((e) => e.textContent)};"""),
            120, interval=0.25, what="the end of the scan")
        self.assertNotIn("failed", ended)
        self.assertEqual(sorted(ended["names"]), sorted(self.FOUND))
        self.assertIn(OSM_CREDIT, self.credit_in(s, ".scan-page"))
        calls = self.fake_calls()
        # One query, sent by the host's gateway rather than the page.
        self.assertEqual(len(calls["overpass"]), 1, calls["overpass"])
        self.assertRegex(calls["overpass"][0]["userAgent"], r"^Brindlemoor/\S+ \(desktop app\)$")
        self.assertEqual(calls["places"], 0, "the hosted business search was asked")

        s.click(ui._find(s, ".scan-finished a[href='#/businesses']"))
        # The scan page names the count too: wait for the list's own page.
        text = harness.wait_for(lambda: (lambda t: t if f"{len(self.FOUND)} businesses" in t and "Ranking" not in t
                                         else None)(s.execute("return document.querySelector('.biz-list-pane') ? "
                                                              "document.body.innerText : '';")),
                                60, interval=0.25, what="the ranked businesses list")
        # Every website was checked: the three farm sites that answer load,
        # and the farm's missing page is down with the made-up addresses.
        self.assertRegex(text, r"Not checked\s*0\b")
        self.assertRegex(text, r"Website loads\s*3\b")
        self.assertRegex(text, r"Site down\s*[1-9]")
        # The checker asked the farm for each of its four sites' home pages.
        self.assertEqual(sorted(set(self.fake_calls()["sites"])), self.ON_FARM)
        scores = s.execute("return [...document.querySelectorAll('[role=gridcell].col-score')]"
                           ".map(e => e.textContent.trim()).filter(t => /^\\d+$/.test(t)).map(Number);")
        self.assertGreater(len(scores), 5, text[:400])
        self.assertEqual(scores, sorted(scores, reverse=True), "ranked by opportunity")
        self.assertIn(OSM_CREDIT, self.credit_in(s, ".biz-list-pane"))
        self.keep_screenshot(s, "scan-businesses.png")

        # The farm's missing page is a site that is down; its modern site loads.
        self.assertTrue(self.open_drawer(s, ui, "Mill Lane Dental Studio")["facts"].get("Website", "")
                        .startswith("Site down"))
        self.assertTrue(self.open_drawer(s, ui, "Harbour Dental Practice")["facts"].get("Website", "")
                        .startswith("Website loads"))
        # A chain's café whose own old website is on the farm: the drawer shows
        # what the map says of it and what its homepage showed the checker.
        name, listing = "Bean Counter Quayside", "https://www.openstreetmap.org/node/4100000009"
        drawer = self.open_drawer(s, ui, name)
        self.assertEqual(drawer["listing"], listing)
        self.assertIn(OSM_CREDIT, self.credit_in(s, "aside.biz-drawer"))
        self.assertEqual(drawer["facts"].get("Brand"), "Bean Counter Coffee")
        self.assertTrue(drawer["facts"].get("Website", "").startswith("Website loads"), drawer["facts"])
        for finding in ("Loads without HTTPS", "No mobile viewport tag", "Copyright notice says 2012",
                        "Runs Microsoft FrontPage, no longer patched"):
            self.assertIn(finding, drawer["text"])
        # The map's page of the business opens in the user's browser.
        before = len(profile.browser_calls())
        s.click(s.find(f"aside.biz-drawer a.out-link[href='{listing}']"))
        self.assertEqual(harness.wait_for(lambda: profile.browser_calls()[before:], 10, what="the stub browser"),
                         [[listing]])

        # The lead goes into the pipeline from its drawer and shows on the board as a new lead.
        s.click(s.find("aside.biz-drawer button[name=add-lead]"))
        harness.wait_for(lambda: ui._find(s, "aside.biz-drawer select[name=lead-stage]"), 20, what="the lead's stage")
        s.execute("location.hash = '/pipeline';")
        harness.wait_for(lambda: s.execute(
            "const c = document.querySelector('.pipeline-col[data-stage=new]');"
            "return !!c && c.textContent.includes(arguments[0]);", name), 20, what="the new lead on the board")
        harness.wait_for(lambda: s.execute("return document.querySelector('.route-title')?.textContent;") == "Market pipeline",
                         10, what="the board's title")
        self.keep_screenshot(s, "scan-pipeline.png")

    def walk_the_report(self, s, profile):
        """A report built from the scan, saved as a PDF by the host into the
        download folder and opened in the browser as a standalone page."""
        ui = NewUserTest()
        s.execute("location.hash = '/scans';")
        s.click(harness.wait_for(lambda: ui._find(s, ".scan-card button[name=build-report]"), 20, what="Build report"))
        s.click(harness.wait_for(lambda: ui._find(s, "button[name=create-report]"), 10, what="the New report dialog"))
        title = harness.wait_for(lambda: s.execute(
            "return document.querySelector('.report-preview .bm-doc') ? document.querySelector('.report-top h1').textContent : null;"),
            20, what="the report page")
        self.keep_screenshot(s, "report-page.png")

        downloads = os.path.join(profile.dirs["HOME"], "Downloads")
        s.click(s.find("button[name=print]"))
        toast = harness.wait_for(lambda: s.execute(
            "return [...document.querySelectorAll('.toast')].map((t) => t.textContent).find((t) => t.startsWith('PDF saved')) ?? null;"),
            90, interval=0.25, what="the PDF saved message")
        pdfs = [f for f in os.listdir(downloads) if f.endswith(".pdf")]
        self.assertEqual(len(pdfs), 1, pdfs)
        self.assertIn(pdfs[0], toast)
        self.assertEqual(pdfs[0], title + ".pdf")
        pdf = os.path.join(downloads, pdfs[0])
        pages = int(re.search(r"^Pages:\s+(\d+)", subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout, re.M).group(1))
        self.assertGreaterEqual(pages, 2)
        text = " ".join(subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout.split())
        self.assertIn(title, text)
        self.assertIn("Prepared for", text)
        self.assertIn("\u00a9 OpenStreetMap contributors", text)
        if ARTEFACTS:
            subprocess.run(["pdftoppm", "-r", "50", "-png", pdf, os.path.join(ARTEFACTS, "report-pdf")], check=True)
        # Nothing of the program went to paper: the print layout is gone again.
        self.assertFalse(s.execute("return document.documentElement.classList.contains('printing-document');"))

        before = len(profile.browser_calls())
        s.click(s.find("button[name=open-in-browser]"))
        calls = harness.wait_for(lambda: profile.browser_calls()[before:], 20, what="the stub browser")
        self.assertEqual(len(calls), 1, calls)
        opened = calls[0][0]
        # The desktop hands a local file to the browser as its path.
        path = urllib.parse.unquote(opened[len("file://"):]) if opened.startswith("file://") else opened
        self.assertIn(f"{os.sep}Brindlemoor{os.sep}pages{os.sep}", path)
        with open(path, encoding="utf-8") as f:
            page = f.read()
        self.assertIn('<head><meta http-equiv="Content-Security-Policy" content="default-src \'none\';', page[:300])
        self.assertIn(title, page)

    def walk_the_proposal(self, s, profile):
        """An offer made in the editor, a proposal of it for one business,
        saved as a PDF by the host and opened in the browser."""
        ui = NewUserTest()
        s.execute("location.hash = '/offers?edit=new';")
        s.click(harness.wait_for(lambda: ui._find(s, "button[name=save-offer]"), 20, what="the offer editor"))
        harness.wait_for(lambda: ui._find(s, "button[name=new-offer]"), 20, what="the offers list")
        s.execute("location.hash = '/businesses';")
        harness.wait_for(lambda: ui._find(s, ".biz-list .biz-row[data-id]"), 30, what="the businesses list")
        name = "Harbour Dental Practice"
        self.open_drawer(s, ui, name)
        # The drawer's actions sit below its score; toasts may cover the drawer's foot for a few seconds.
        s.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'}); return true;", "aside.biz-drawer button[name=new-proposal]")
        s.click(s.find("aside.biz-drawer button[name=new-proposal]"))
        s.click(harness.wait_for(lambda: ui._find(s, "button[name=create-proposal]"), 10, what="the New proposal dialog"))
        title = harness.wait_for(lambda: s.execute(
            "return document.querySelector('.proposal-paper') ? document.querySelector('.proposal-top h1').textContent : null;"),
            20, what="the proposal page")
        self.assertIn(name, title)
        self.assertIn("Thanks for taking the time to talk.", s.execute("return document.querySelector('.intro-box').textContent;"))
        self.keep_screenshot(s, "proposal-page.png")

        downloads = os.path.join(profile.dirs["HOME"], "Downloads")
        before = set(os.listdir(downloads))
        s.click(s.find("button[name=save-pdf]"))
        harness.wait_for(lambda: s.execute(
            "return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(arguments[0] + '.pdf'));", title),
            90, interval=0.25, what="the proposal's PDF saved message")
        added = sorted(set(os.listdir(downloads)) - before)
        self.assertEqual(added, [title + ".pdf"])
        pdf = os.path.join(downloads, added[0])
        pages = int(re.search(r"^Pages:\s+(\d+)", subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout, re.M).group(1))
        self.assertGreaterEqual(pages, 1)
        # The PDF sets "ff" and "fi" as ligatures: compare letters, not glyphs.
        text = unicodedata.normalize("NFKC", " ".join(subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout.split()))
        self.assertIn(title, text)
        self.assertIn(name, text)
        if ARTEFACTS:
            subprocess.run(["pdftoppm", "-r", "50", "-png", pdf, os.path.join(ARTEFACTS, "proposal-pdf")], check=True)

        calls = len(profile.browser_calls())
        s.click(s.find("button[name=open-in-browser]"))
        opened = harness.wait_for(lambda: profile.browser_calls()[calls:], 20, what="the stub browser")
        self.assertEqual(len(opened), 1, opened)
        self.assertIn(f"{os.sep}Brindlemoor{os.sep}pages{os.sep}", opened[0][0])

    @staticmethod
    def open_drawer(s, ui, name):
        """Finds the business by name in the list and opens its drawer: its
        listing facts, its map link and the drawer's text."""
        s.clear(s.find("input[name=search]"))
        ui.fill(s, "input[name=search]", name)
        harness.wait_for(lambda: s.execute("""
            const rows = [...document.querySelectorAll('.biz-list .biz-row[data-id]')];
            return rows.length === 1 && rows[0].textContent.includes(arguments[0]);""", name),
            20, interval=0.1, what="the business found by name")
        s.click(s.find(".biz-list .biz-row[data-id]"))
        return harness.wait_for(lambda: s.execute("""
            const d = document.querySelector('aside.biz-drawer');
            if (!d || d.getAttribute('aria-label') !== arguments[0]) return null;
            const facts = Object.fromEntries([...d.querySelectorAll('dl.facts > div')]
              .map((f) => [f.querySelector('dt').textContent, f.querySelector('dd').textContent]));
            const link = [...d.querySelectorAll('a.out-link')].find((a) => a.textContent === 'View on OpenStreetMap');
            return {facts, listing: link?.getAttribute('href') ?? null, text: d.innerText};""",
            name), 20, interval=0.1, what="the drawer of " + name)


class CanaryServer:
    """A web server on loopback that only records what reaches it.

    `connections` counts every connection, including TLS attempts that never
    become a request; `hits` lists the paths of the requests.
    """

    def __init__(self):
        hits = self.hits = []
        connections = self.connections = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                body = (b"<!doctype html><title>outside</title><img src='/outside-image.png'>"
                        b"<script>fetch('/outside-script')</script>")
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            def verify_request(self, request, client_address):
                connections.append(client_address)
                return True

        self._server = Server(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self._server.server_address[1]}"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


# Installed in the page by close tests. Records the host's "store:flush" and
# stands between the page and the host for its StoreCloseReady answer, so a
# test can play a page that saved, failed to save, or never answers, while
# the call still goes through the real bridge.
CLOSE_PROBE = """
const [mode, code] = args;
const handler = window.webkit.messageHandlers.bm;
const post = handler.postMessage.bind(handler);
window.__closeProbe = {flushes: 0, answers: []};
window.brindlemoor.on("store:flush", () => { window.__closeProbe.flushes += 1; });
Object.defineProperty(handler, "postMessage", {configurable: true, value: (message) => {
  if (message && message.m === "StoreCloseReady") {
    window.__closeProbe.answers.push(message.a[0]);
    if (mode === "silent") return new Promise(() => {});
    if (mode === "code") message = {m: message.m, a: [code], t: message.t};
  }
  return post(message);
}});
return true;
"""


def close_by(program, how):
    if how == "window manager":
        DESKTOP.x("wmctrl", "-i", "-c", hex(program.window))
    elif how == "page":
        program.session.execute(QUIT)
    elif how == "signal":
        os.kill(program.pid, signal.SIGTERM)
    else:
        raise ValueError(how)


def setUpModule():
    global DESKTOP, WORKDIR
    WORKDIR = tempfile.mkdtemp(prefix="bm-e2e-")
    DESKTOP = harness.Desktop(*SCREEN, workdir=WORKDIR)


def tearDownModule():
    DESKTOP.close()
    harness.reap()
    if os.environ.get("BM_KEEP_DESKTOP_TEST") != "1":
        shutil.rmtree(WORKDIR, ignore_errors=True)


class MailLab:
    """The mail lab's servers (tools/maillab), for as long as its input stays open."""

    def __init__(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "maillab", "maillab.py")
        # Dovecot runs as nobody under root: its folder must be reachable.
        self.folder = tempfile.mkdtemp(prefix="bm-maillab-")
        os.chmod(self.folder, 0o755)
        self.log = open(os.path.join(WORKDIR, "mail-lab.log"), "w")
        self.proc = subprocess.Popen(["/usr/bin/python3", script, os.path.join(self.folder, "lab")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        if not line:
            self.stop()
            raise RuntimeError("the mail lab did not start; see " + self.log.name)
        self.info = json.loads(line)

    def doveadm(self, *args, input=None):
        return subprocess.run(["doveadm", "-c", self.info["doveadm_config"], *args], input=input,
                              capture_output=True, text=True, timeout=30)

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class MailTest(unittest.TestCase):
    """The mail methods through the real window, against real servers."""

    def test_a_mailbox_connects_lists_opens_sends_flags_moves_and_disconnects(self):
        lab = MailLab()
        self.addCleanup(lab.stop)
        info = lab.info
        saved = lab.doveadm("save", "-u", info["user"], "-m", "INBOX",
                            input="From: Lead <lead@shop-two.net>\r\nSubject: Quote for the bakery\r\n"
                                  "Message-ID: <q1@shop-two.net>\r\n\r\nCan you call me tomorrow?\r\n")
        self.assertEqual(saved.returncode, 0, saved.stderr)
        # A reply with an inline picture and an attachment.
        saved = lab.doveadm("save", "-u", info["user"], "-m", "INBOX", input=(
            "From: Owner <owner@bakery-two.net>\r\nSubject: Our logo\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
            "Content-Type: multipart/related; boundary=r\r\n\r\n--r\r\n"
            "Content-Type: text/html\r\n\r\n<p>Logo: <img src=\"cid:logo@x\"></p>\r\n--r\r\n"
            "Content-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "iVBORw0KGgo=\r\n--r--\r\n--m\r\nContent-Type: application/pdf\r\n"
            "Content-Disposition: attachment; filename=menu.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "JVBERi0xLjQ=\r\n--m--\r\n"))
        self.assertEqual(saved.returncode, 0, saved.stderr)
        profile = new_profile("mail")
        # The program trusts the lab's authority the way OpenSSL lets a user
        # add one: nothing in the program can be told to trust it.
        base_env = profile.env
        profile.env = lambda: {**base_env(), "SSL_CERT_FILE": info["ca"]}
        program = start(profile)
        self.addCleanup(program.kill)
        call = program.session.call
        config = {"email": info["user"], "name": "Lab Owner", "username": "", "provider": "other",
                  "imap": {"host": "localhost", "port": info["imaps"], "security": "tls"},
                  "smtp": {"host": "localhost", "port": info["smtp_tls"], "security": "tls"}}
        wrong = call("MailConnect", config, "not-the-password")
        self.assertEqual(wrong.get("rejected"), "auth: Wrong email or app password.", wrong)
        status = call("MailConnect", config, info["password"])["resolved"]
        self.assertTrue(status["connected"])
        self.assertEqual(status["folders"]["trash"], "Deleted")
        self.assertEqual(call("MailStatus")["resolved"], status)
        listed = call("MailList", "inbox", 50)["resolved"]
        self.assertEqual(listed["total"], 2)
        message = next(m for m in listed["messages"] if m["uid"] == 1)
        logo = next(m for m in listed["messages"] if m["uid"] == 2)
        body = call("MailBody", "inbox", logo["uid"])["resolved"]
        self.assertIn('src="data:image/png;base64,iVBORw0KGgo="', body["html"])
        self.assertEqual([a["name"] for a in body["attachments"]], ["menu.pdf"])
        self.assertEqual(call("MailAttachment", "inbox", logo["uid"], body["attachments"][0]["index"])["resolved"],
                         "JVBERi0xLjQ=")
        outgoing = {"to": [{"name": "Lead", "email": "lead@shop-two.net"}], "subject": "Re: Quote for the bakery",
                    "html": '<p>Happy to call at ten.</p><p data-brindlemoor-compliance="footer">Harbour Web, '
                            '1 Quay St. Reply \u201cunsubscribe\u201d to stop.</p>',
                    "inReplyTo": "<q1@shop-two.net>"}
        sent = call("MailSend", outgoing)["resolved"]
        self.assertTrue(sent["savedToSent"], sent)
        spool = os.path.join(info["smtp_messages"], "tls")
        self.assertEqual(len([f for f in os.listdir(spool) if f.endswith(".eml")]), 1)
        filed = lab.doveadm("fetch", "-u", info["user"], "hdr.subject flags", "mailbox", "Sent")
        self.assertIn("Re: Quote for the bakery", filed.stdout)
        self.assertEqual(call("MailSend", {**outgoing, "to": [{"email": "info@example.com"}]})["rejected"],
                         "demo_address|info%40example.com: info@example.com is a demo address and can't receive "
                         "email. Use the business's real address.")
        self.assertEqual((message["subject"], message["from"]["email"], message["snippet"]),
                         ("Quote for the bakery", "lead@shop-two.net", "Can you call me tomorrow?"))
        self.assertEqual(call("MailFlag", "inbox", message["uid"], "seen"), {"resolved": None, "type": "undefined"})
        flags = lab.doveadm("fetch", "-u", info["user"], "flags", "mailbox", "INBOX")
        self.assertIn("\\Seen", flags.stdout)
        self.assertEqual(call("MailFlag", "inbox", -1, "seen")["rejected"],
                         "invalid: argument 2 of MailFlag must be a message number, not -1")
        self.assertIn("resolved", call("MailMove", "inbox", message["uid"], "trash"))
        self.assertEqual([m["uid"] for m in call("MailList", "inbox", 50)["resolved"]["messages"]], [2])
        self.assertEqual(call("MailList", "trash", 50)["resolved"]["total"], 1)
        self.assertIn("resolved", call("MailDisconnect"))
        self.assertFalse(call("MailStatus")["resolved"]["connected"])
        mail_dir = os.path.join(profile.data_dir, "mail")
        self.assertFalse(os.path.exists(os.path.join(mail_dir, "account.json")))


class FirstWindowTest(unittest.TestCase):
    """One start on a fresh profile, shared by the cases that leave it running."""

    @classmethod
    def setUpClass(cls):
        cls.profile = new_profile("first")
        cls.program = start(cls.profile)
        try:
            cls.session = cls.program.session
            cls.ready_at = cls.session.run("""
                const nav = performance.getEntriesByType("navigation")[0];
                return (performance.timeOrigin + nav.domContentLoadedEventStart) / 1000;""")["resolved"]
            cls.keep_screenshots()
        except BaseException:
            cls.program.kill()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.program.kill()

    @classmethod
    def keep_screenshots(cls):
        os.makedirs(ARTEFACTS, exist_ok=True)
        screen = DESKTOP.screenshot(os.path.join(ARTEFACTS, "desktop-window.png"))
        page = os.path.join(ARTEFACTS, "desktop-page.png")
        with open(page, "wb") as f:
            f.write(cls.session.screenshot_png())
        print(f"\nscreenshot of the first window: {screen}\nscreenshot of its page: {page}", file=sys.stderr)

    def call(self, method, *args):
        return self.session.call(method, *args)

    def test_window_appears_after_the_page_is_ready_at_the_default_placement(self):
        ready = self.ready_at
        # Both are wall-clock times on this machine; the watcher's is taken
        # when the window manager has already listed the window.
        self.assertGreaterEqual(self.program.shown_at, ready - 0.02,
                                f"window shown {ready - self.program.shown_at:.3f}s before the page was ready")
        self.assertEqual(DESKTOP.geometry(self.program.window), DEFAULT_PLACEMENT)
        self.assertEqual(DESKTOP.wm_list()[self.program.window][:4], DEFAULT_PLACEMENT)
        self.assertEqual(DESKTOP.visible_windows(), [self.program.window])

    def test_store_round_trip_through_the_page(self):
        cases = [
            ("plain", "w-plain", json.dumps({"name": "Bakery", "n": 1})),
            ("non-ASCII and astral characters", "w-text", json.dumps({"name": "Café Ünïcødé 🥐 ж"}, ensure_ascii=False)),
            ("escaped NUL inside the JSON", "w-escape", '{"a":"x\\u0000y"}'),
        ]
        for name, workspace, text in cases:
            with self.subTest(name):
                written = self.call("StoreWrite", workspace, text)
                self.assertIn("resolved", written, written)
                read = self.call("StoreRead", workspace)["resolved"]
                self.assertTrue(read["found"])
                self.assertEqual(read["data"], text)
        listed = [e["id"] for e in self.call("StoreOpen")["resolved"]["entries"]]
        self.assertLessEqual({"w-plain", "w-text", "w-escape"}, set(listed))

    def test_secret_round_trip_through_the_page(self):
        secret = "pässwörd 🔑 ключ"
        sealed = self.call("SealSecret", secret)["resolved"]
        self.assertNotIn(secret, sealed)
        self.assertEqual(self.call("OpenSecret", sealed), {"resolved": secret, "type": "string"})

    def test_rejections_arrive_as_plain_strings(self):
        cases = [
            ("invalid JSON", "StoreWrite", ["w", "{not json"], "invalid: the workspace isn't valid JSON"),
            ("raw NUL in the JSON", "StoreWrite", ["w", '{"a":"x\u0000y"}'], "invalid: the workspace isn't valid JSON"),
            ("empty secret", "SealSecret", [""], "invalid: a secret is 1 to 4096 characters"),
            ("2000 three-byte characters", "SealSecret", ["€" * 2000], "invalid: a secret is 1 to 4096 characters"),
            ("not base64", "OpenSecret", ["not base64!"], "invalid: not a sealed secret"),
            ("over 8192 characters", "OpenSecret", ["A" * 8196], "invalid: not a sealed secret"),
            ("missing argument", "StoreRead", [], None),
            ("extra argument", "StoreRead", ["w", "x"], None),
            ("number for a name", "StoreRead", [5], None),
            ("object for a name", "StoreRead", [{"id": "w"}], None),
            ("NUL in a name", "StoreRead", ["a\u0000b"], None),
            ("lone surrogate", "StoreWrite", ["w", '{"a":"\ud800"}'], None),
        ]
        for name, method, args, text in cases:
            with self.subTest(name):
                r = self.call(method, *args)
                self.assertEqual(r.get("type"), "string", r)
                self.assertIn("rejected", r, r)
                if text is not None:
                    self.assertEqual(r["rejected"], text)
                else:
                    self.assertRegex(r["rejected"], r"^[a-z_]+: .+")
        # The host is still there and answering.
        self.assertIn("resolved", self.call("StoreOpen"))

    def test_site_methods_answer_with_records_from_the_host(self):
        # None of these may leave the machine: bad input, a loopback address
        # the guard refuses before dialling, and a page of another site.
        cases = [
            ("SiteCheck", [""], {"url": "", "ok": False, "error": "invalid_url"}),
            ("SiteCheck", ["http://127.0.0.1/"], {"url": "http://127.0.0.1/", "error": "blocked"}),
            ("SiteSource", ["https://[::1]/"], {"error": "blocked", "headers": {}, "cookies": [], "css": []}),
            ("SitePage", ["https://a.example/x", "b.example"], {"finalUrl": "https://a.example/x", "error": "other_site"}),
            ("SiteAudit", ["http://0x7f.1/"], {"source": None}),
        ]
        for method, args, expect in cases:
            with self.subTest(method):
                r = self.call(method, *args)
                self.assertIn("resolved", r, r)
                record = r["resolved"]
                for key, value in expect.items():
                    self.assertIn(key, record)
                    if value is not None:
                        self.assertEqual(record[key], value, record)
        self.assertEqual(self.call("SiteAudit", "http://0x7f.1/")["resolved"]["source"]["error"], "blocked")

    def test_every_response_carries_the_security_headers_and_its_type(self):
        paths = self.session.run("""
            const pick = (sel, attr) => { const el = document.querySelector(sel); return el && new URL(el[attr]).pathname; };
            return {script: pick("script[src]", "src"), style: pick("link[rel=stylesheet]", "href")};""")["resolved"]
        cases = [("root", "/", 200, "text/html; charset=utf-8"),
                 ("missing file", "/no-such-file.js", 404, "text/plain; charset=utf-8")]
        if paths["script"]:
            cases.append(("script", paths["script"], 200, "text/javascript; charset=utf-8"))
        if paths["style"]:
            cases.append(("style sheet", paths["style"], 200, "text/css; charset=utf-8"))
        for name, path, status, content_type in cases:
            with self.subTest(name, path=path):
                r = self.session.run("""
                    const res = await fetch(args[0], {cache: "no-store"});
                    return {status: res.status, headers: Object.fromEntries(res.headers)};""", path)["resolved"]
                self.assertEqual(r["status"], status)
                for header, value in HEADERS.items():
                    self.assertEqual(r["headers"].get(header), value, header)
                self.assertEqual(r["headers"].get("content-type"), content_type)

    def test_other_origin_frame_cannot_reach_bound_methods(self):
        self.session.run("""
            const f = document.createElement("iframe");
            f.id = "other-origin"; f.sandbox = "allow-scripts"; f.srcdoc = "<p>frame</p>";
            document.body.appendChild(f);
            await new Promise((r) => f.addEventListener("load", r, {once: true}));""")
        try:
            self.session.switch_to_frame(self.session.find("iframe#other-origin"))
            seen = self.session.run("""return {origin: origin, bridge: typeof window.brindlemoor,
                                               emit: typeof window.__bmEmit, handler: typeof window.webkit.messageHandlers.bm};""")
            self.assertEqual(seen["resolved"], {"origin": "null", "bridge": "undefined", "emit": "undefined",
                                                "handler": "object"})
            parent = self.session.run("return typeof parent.brindlemoor;")
            self.assertIn("rejected", parent)
            # Hand-made calls: no token, a guessed one, and the window's own
            # operations. Each is refused and none has an effect.
            attempts = [
                {"m": "StoreWrite", "a": ["from-frame", "{}"], "t": "guess"},
                {"m": "StoreWrite", "a": ["from-frame", "{}"]},
                {"m": "__runtime", "a": ["quit"], "t": ""},
                {"m": "__runtime", "a": ["minimise"], "t": None},
            ]
            for attempt in attempts:
                with self.subTest(attempt=attempt):
                    r = self.session.run("return window.webkit.messageHandlers.bm.postMessage(args[0]);", attempt)
                    self.assertEqual(json.loads(r["resolved"]), {"ok": False, "e": "invalid: not allowed"})
        finally:
            self.session.switch_to_top()
            self.session.execute("document.getElementById('other-origin').remove(); return true;")
        time.sleep(0.3)
        self.assertFalse(self.call("StoreRead", "from-frame")["resolved"]["found"])
        self.assertEqual(DESKTOP.visible_windows(), [self.program.window])
        self.assertFalse(self.program.exited())

    def test_top_page_call_with_a_guessed_token_is_refused(self):
        r = self.session.run("""return window.webkit.messageHandlers.bm.postMessage(
            {m: "StoreWrite", a: ["guessed", "{}"], t: "0".repeat(48)});""")
        self.assertEqual(json.loads(r["resolved"]), {"ok": False, "e": "invalid: not allowed"})
        self.assertFalse(self.call("StoreRead", "guessed")["resolved"]["found"])

    def test_links_leave_through_the_default_browser(self):
        canary = CanaryServer()
        self.addCleanup(canary.close)
        cases = [
            ("web link", f"{canary.base}/link?q=1&r=two#part", True),
            ("phone link", "tel:+15550100", True),
            ("mail link", "mailto:owner@example.com", True),
            ("file link", "file:///etc/hostname", False),
        ]
        self.session.execute("window.__notReloaded = true; return true;")
        for name, address, opens in cases:
            with self.subTest(name):
                before = len(self.profile.browser_calls())
                self.session.run("""
                    const a = document.createElement("a");
                    a.id = "probe-link"; a.href = args[0]; a.textContent = "probe link";
                    a.style = "position:fixed;left:300px;top:300px;z-index:2147483647;font-size:32px;background:#ff0";
                    document.body.appendChild(a);""", address)
                self.session.click(self.session.find("a#probe-link"))
                if opens:
                    calls = harness.wait_for(lambda: self.profile.browser_calls()[before:], 10,
                                             what="the stub browser")
                    self.assertEqual(calls, [[address]])
                else:
                    time.sleep(1.0)
                    self.assertEqual(self.profile.browser_calls()[before:], [])
                self.session.execute("document.getElementById('probe-link').remove(); return true;")
                self.assertTrue(self.session.url().startswith("app://brindlemoor/"), self.session.url())
                self.assertEqual(self.session.execute("return window.__notReloaded === true;"), True)
        self.assertEqual(canary.connections, [])

    def test_files_the_page_makes_are_saved_as_downloads(self):
        downloads = os.path.join(self.profile.dirs["HOME"], "Downloads")
        cases = [
            # (suggested name, name on disk): only a plain file name is kept,
            # and an existing file is never replaced.
            ("backup.json", "backup.json"),
            ("../../escape/backup.json", "backup (1).json"),
        ]
        for suggested, saved in cases:
            with self.subTest(suggested):
                self.session.run("""
                    const a = document.createElement("a");
                    a.href = URL.createObjectURL(new Blob([args[1]], {type: "application/json"}));
                    a.download = args[0];
                    document.body.appendChild(a); a.click(); a.remove();""", suggested, '{"saved":"' + saved + '"}')
                path = os.path.join(downloads, saved)
                harness.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10, what=path)
                with open(path) as f:
                    self.assertEqual(f.read(), '{"saved":"' + saved + '"}')
        self.assertFalse(os.path.exists(os.path.join(self.profile.dirs["HOME"], "escape")))
        self.assertTrue(self.session.url().startswith("app://brindlemoor/"), self.session.url())

    def test_link_in_other_origin_frame_goes_to_the_browser(self):
        canary = CanaryServer()
        self.addCleanup(canary.close)
        # https: the page's own policy keeps frames off plain http.
        address = canary.base.replace("http:", "https:") + "/from-frame"
        self.session.run("""
            const f = document.createElement("iframe");
            f.id = "link-frame"; f.sandbox = "allow-scripts";
            f.style = "position:fixed;left:200px;top:200px;width:400px;height:200px;z-index:2147483647;background:#fff";
            f.srcdoc = '<a id="l" style="font-size:40px" href="' + args[0] + '">outside</a>';
            document.body.appendChild(f);
            await new Promise((r) => f.addEventListener("load", r, {once: true}));""", address)
        before = len(self.profile.browser_calls())
        try:
            self.session.switch_to_frame(self.session.find("iframe#link-frame"))
            self.session.click(self.session.find("a#l"))
            calls = harness.wait_for(lambda: self.profile.browser_calls()[before:], 10, what="the stub browser")
            self.assertEqual(calls, [[address]])
            self.assertEqual(self.session.run("return location.href;")["resolved"], "about:srcdoc")
        finally:
            self.session.switch_to_top()
            self.session.execute("document.getElementById('link-frame').remove(); return true;")
        self.assertEqual(canary.connections, [])

    def test_script_cannot_take_the_view_off_its_origin(self):
        canary = CanaryServer()
        self.addCleanup(canary.close)
        cases = [
            ("outside web page", f"{canary.base}/scripted"),
            ("local file", "file:///etc/hostname"),
        ]
        for name, address in cases:
            with self.subTest(name):
                self.session.execute("window.__notReloaded = true; return true;")
                before = len(self.profile.browser_calls())
                self.session.execute("location.href = arguments[0]; return true;", address)
                time.sleep(1.5)
                # No outside document ever becomes the page: nothing it would
                # load is asked for, and ours is the same page, not a reload.
                self.assertNotIn("/outside-image.png", canary.hits)
                self.assertNotIn("/outside-script", canary.hits)
                self.assertTrue(self.session.url().startswith("app://brindlemoor/"), self.session.url())
                self.assertEqual(self.session.execute("return window.__notReloaded === true;"), True)
                # A script is not the user: nothing opens in the browser either.
                self.assertEqual(self.profile.browser_calls()[before:], [])
        self.assertIn("resolved", self.call("StoreOpen"))

    def test_second_launch_brings_back_the_minimised_window(self):
        window = self.program.window
        DESKTOP.x("xdotool", "windowminimize", "--sync", str(window))
        harness.wait_for(lambda: "_NET_WM_STATE_HIDDEN" in DESKTOP.net_state(window), 5, what="the minimised state")
        self.assertEqual(DESKTOP.visible_windows(), [])
        second = subprocess.Popen([BINARY], env=self.profile.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  start_new_session=True)
        try:
            _, err = second.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            harness.stop_tree(second.pid)
            second.communicate()
            self.fail("the second launch did not exit")
        self.assertEqual(second.returncode, 0, err.decode(errors="replace"))
        harness.wait_for(lambda: DESKTOP.visible_windows() == [window], 5, what="the first window to come back")
        self.assertNotIn("_NET_WM_STATE_HIDDEN", DESKTOP.net_state(window))
        self.assertEqual(DESKTOP.clients.current(), {window})
        self.assertEqual(DESKTOP.geometry(window), DEFAULT_PLACEMENT)
        self.assertFalse(self.program.exited())


class PlacementTest(unittest.TestCase):
    """Where the window opens, and what closing it writes for the next start."""

    def run_start(self, name, record, before_close=None, close="window manager"):
        profile = new_profile(name)
        if record is not None:
            profile.write_window_record(record)
        with start(profile) as program:
            placed = DESKTOP.geometry(program.window)
            state = DESKTOP.net_state(program.window)
            if before_close:
                before_close(program)
            t0 = time.monotonic()
            close_by(program, close)
            program.wait_exit(ANSWERED_CLOSE_LIMIT)
            took = time.monotonic() - t0
        return placed, state, profile.read_window_record(), took

    def test_saved_placement(self):
        saved = {"X": 140, "Y": 90, "W": 1200, "H": 760, "Maximised": False}
        cases = [
            # name, record, where the window opens, what closing writes back
            ("usable record comes back unchanged", saved, (140, 90, 1200, 760), saved),
            ("record larger than the screen", {"X": 10, "Y": 10, "W": 2000, "H": 1000, "Maximised": False},
             DEFAULT_PLACEMENT, dict(zip("XYWH", DEFAULT_PLACEMENT), Maximised=False)),
            ("record below the minimum", {"X": 10, "Y": 10, "W": 599, "H": 700, "Maximised": True},
             DEFAULT_PLACEMENT, dict(zip("XYWH", DEFAULT_PLACEMENT), Maximised=False)),
            ("maximised record", dict(saved, Maximised=True), "maximised", dict(saved, Maximised=True)),
        ]
        for name, record, placed_want, written_want in cases:
            with self.subTest(name):
                placed, state, written, took = self.run_start(name.replace(" ", "-"), record)
                if placed_want == "maximised":
                    self.assertLessEqual({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, state)
                    self.assertEqual(placed[2:], SCREEN)
                else:
                    self.assertEqual(placed, placed_want)
                    self.assertNotIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
                self.assertEqual(written, written_want)
                self.assertLess(took, ANSWERED_CLOSE_LIMIT)

    def test_closing_while_minimised_keeps_the_previous_geometry(self):
        saved = {"X": 200, "Y": 120, "W": 1100, "H": 720, "Maximised": False}

        def minimise_after_moving(program):
            # The live geometry differs from the record, so a write from it would show.
            DESKTOP.x("xdotool", "windowmove", "--sync", str(program.window), "300", "200")
            DESKTOP.x("xdotool", "windowminimize", "--sync", str(program.window))
            harness.wait_for(lambda: "_NET_WM_STATE_HIDDEN" in DESKTOP.net_state(program.window), 5,
                             what="the minimised state")

        _, _, written, _ = self.run_start("minimised", saved, minimise_after_moving)
        self.assertEqual(written, saved)

    def test_maximised_in_the_first_session_opens_maximised_next_time(self):
        def maximise(program):
            program.session.execute("window.brindlemoor.runtime.toggleMaximise(); return true;")
            harness.wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in DESKTOP.net_state(program.window), 5,
                             what="the maximised state")

        # Without an earlier record the default placement's geometry is kept, so the record is usable.
        _, _, written, _ = self.run_start("maximised-fresh", None, maximise)
        self.assertEqual(written, dict(zip("XYWH", DEFAULT_PLACEMENT), Maximised=True))
        _, state, _, _ = self.run_start("maximised-fresh-again", written)
        self.assertLessEqual({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, state)


class CloseTest(unittest.TestCase):
    """The close handshake: the page is asked to save before the window goes."""

    def test_close_waits_for_the_page(self):
        cases = [
            # name, how the close is asked for, what the page answers, (min, max) seconds to exit, note left
            ("page saved, window manager close", "window manager", "as is", (0, ANSWERED_CLOSE_LIMIT), None),
            ("page saved, terminate signal", "signal", "as is", (0, ANSWERED_CLOSE_LIMIT), None),
            ("page could not save, its own close button", "page", "code", (0, ANSWERED_CLOSE_LIMIT), "timeout"),
            ("page never answers", "window manager", "silent", (5.8, 8.5), None),
        ]
        for name, how, answer, (low, high), note in cases:
            with self.subTest(name):
                profile = new_profile("close-" + answer.replace(" ", "-"))
                with start(profile) as program:
                    program.session.run(CLOSE_PROBE, answer, "timeout")
                    t0 = time.monotonic()
                    close_by(program, how)
                    if answer == "silent":
                        time.sleep(2.0)
                        # Held: still on screen; the page was asked and its answer withheld.
                        self.assertFalse(program.exited())
                        self.assertEqual(DESKTOP.visible_windows(), [program.window])
                        probe = program.session.execute("return window.__closeProbe;")
                        self.assertEqual(probe, {"flushes": 1, "answers": [""]})
                    program.wait_exit(high + 2.0)
                    took = time.monotonic() - t0
                self.assertGreaterEqual(took, low)
                self.assertLess(took, high)
                self.assertTrue(os.path.exists(profile.window_file))
                note_file = os.path.join(profile.store_dir, NOTE)
                if note is None:
                    self.assertFalse(os.path.exists(note_file))
                else:
                    with open(note_file) as f:
                        self.assertEqual(json.load(f)["error"], note)

    def test_unsaved_note_is_reported_once_by_the_next_start(self):
        profile = new_profile("note")
        with start(profile) as program:
            program.session.run(CLOSE_PROBE, "code", "disk_full")
            close_by(program, "page")
            program.wait_exit(ANSWERED_CLOSE_LIMIT)
        note_file = os.path.join(profile.store_dir, NOTE)
        with open(note_file) as f:
            self.assertEqual(json.load(f)["error"], "disk_full")
        with start(profile) as program:
            # The page opens the store as it boots and takes the note with it.
            self.assertFalse(os.path.exists(note_file))
            self.assertNotIn("unsavedAtClose", program.session.call("StoreOpen")["resolved"])
            # The same report, straight from a page call: an answer with a
            # code is kept and the next open hands it over exactly once.
            before = int(time.time() * 1000)
            self.assertEqual(program.session.call("StoreCloseReady", "timeout"), {"resolved": None, "type": "undefined"})
            first = program.session.call("StoreOpen")["resolved"]
            self.assertEqual(first["unsavedAtClose"]["error"], "timeout")
            self.assertGreaterEqual(first["unsavedAtClose"]["at"], before)
            self.assertNotIn("unsavedAtClose", program.session.call("StoreOpen")["resolved"])


def main():
    global BINARY, TRYOUT_BINARY, ARTEFACTS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--tryout-binary")
    parser.add_argument("--artefacts")
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    TRYOUT_BINARY = os.path.abspath(args.tryout_binary) if args.tryout_binary else None
    ARTEFACTS = os.path.abspath(args.artefacts or os.path.join(os.path.dirname(BINARY), "..", "..", "artefacts"))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
