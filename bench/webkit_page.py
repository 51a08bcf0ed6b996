#!/usr/bin/env python3
"""The interface figures in the program's own WebKit window, for the engine comparison.

    python3 bench/webkit_page.py --binary B --bundle in-page.js --doc workspace.json --out figures.json

Started by frontend/bench/engines.bench.ts, which runs the same bundle and
workspace in Chromium and prints both side by side. The program runs under
its own Xvfb and openbox through WebKit's WebDriver, with the real host:
the workspace is written through the bound StoreWrite and opened by signing
in on the sign-in screen, as a user would.
"""

import argparse
import hashlib
import json
import os
import secrets
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "desktop"))
import harness  # noqa: E402
import webdriver  # noqa: E402

WORKSPACE_ID = "ws_main_abcde"
EMAIL = "ann@harbour.example"
PASSWORD = "harbour-lights-42"
ENTER = "\ue007"
COLD_RUNS = 3
WARM_RUNS = 3
SCROLL_FRAMES = 120


def account_record():
    """An onboarded account holding the workspace, as an earlier run leaves it."""
    salt = secrets.token_bytes(16)
    digest = hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), salt, 600_000, 32)
    return json.dumps({EMAIL: {
        "email": EMAIL, "name": "Ann Lee", "createdAt": 1,
        "password": {"v": 2, "alg": "PBKDF2-SHA-256", "iter": 600_000, "salt": salt.hex(), "hash": digest.hex()},
        "workspaceIds": [WORKSPACE_ID], "onboarded": True, "profile": {}}})


SEED = """
const [accounts, id, text] = args;
localStorage.setItem("brindlemoor:accounts", accounts);
localStorage.setItem("brindlemoor:workspaces", JSON.stringify([{ def: { id, name: "Main" } }]));
localStorage.setItem("brindlemoor:workspace", id);
await window.brindlemoor.StoreWrite(id, text);
return true;
"""

# Signed out, at the dashboard, with the page's code loaded afresh.
RELOAD = """
localStorage.removeItem("brindlemoor:session");
history.replaceState(null, "", location.href.split(/[?#]/)[0] + "?nosplash#/dashboard");
setTimeout(() => location.reload(), 0);
return true;
"""

# Waits until a stream of messages goes round with no gap over 8 ms for a
# while, so work left from before never falls inside a measurement.
SETTLE = """
await new Promise((resolve) => {
  const started = performance.now();
  let since = started, last = started;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 8) since = now;
    last = now;
    if (now - since >= 250 || now - started > 20000) { channel.port1.close(); resolve(); return; }
    channel.port2.postMessage(null);
  };
  channel.port2.postMessage(null);
});
"""


def find(session, css):
    found = session.execute("return document.querySelector(arguments[0]) ? arguments[0] : null;", css)
    return session.find(css) if found else None


def fill(session, css, text, timeout=30):
    element = harness.wait_for(lambda: find(session, css), timeout, what=css)
    session.type(element, text)


def wait_css(session, css, timeout=60):
    harness.wait_for(lambda: session.execute("return !!document.querySelector(arguments[0]);", css), timeout,
                     interval=0.05, what=css)


def page_loaded(session):
    session.run("""
        if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r, {once: true}));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));""")


def time_origin(session):
    """When the current document started loading; None while the page is between documents."""
    try:
        return session.execute("return performance.timeOrigin;")
    except webdriver.WebDriverError:
        return None


def resolved(record):
    if "rejected" in record:
        raise RuntimeError(f"page script failed: {record['rejected']}")
    return record["resolved"]


def workloads(session, bundle):
    session.execute(bundle + "\nreturn true;")
    return {"scoring": resolved(session.run("return __bmBench.scoring(5);", timeout=600)),
            "serialise": resolved(session.run("return __bmBench.serialise(5);", timeout=600))}


def signed_in(session, bundle):
    """Reloads signed out and signs in; returns when that load's load event ended.

    The stall probe starts as soon as the main layout is up: from there the
    dashboard ranks the workspace and the list opens, as after a real sign-in.
    """
    before = time_origin(session)
    session.execute(RELOAD)
    harness.wait_for(lambda: time_origin(session) not in (None, before), 30, interval=0.05, what="the page to load again")
    page_loaded(session)
    loaded = session.execute("const e = performance.getEntriesByType('navigation')[0];"
                             "return e && e.loadEventEnd > 0 ? e.loadEventEnd : null;")
    # A page that left with the session still open comes back signed in.
    screen = harness.wait_for(lambda: session.execute(
        "return document.querySelector('.layout') ? 'in' : document.querySelector('input[name=email]') ? 'out' : null;"),
        60, interval=0.05, what="the sign-in screen or the main layout")
    if screen == "out":
        fill(session, "input[name=email]", EMAIL + ENTER)
        fill(session, "input[name=password]", PASSWORD + ENTER)
    wait_css(session, ".layout")
    session.execute(bundle + "\n__bmBench.startStallProbe(); return true;")
    return loaded


def list_figures(session, bundle):
    out = {"cold": [], "ranked": [], "warm": [], "stall": [], "first_load": [], "frames": []}
    for run in range(COLD_RUNS):
        out["first_load"].append(signed_in(session, bundle))
        cold = resolved(session.run("return __bmBench.firstRows();"))
        ranked = resolved(session.run("return __bmBench.ranked();", timeout=120))
        out["stall"].append(resolved(session.run("return __bmBench.stopStallProbe();")))
        out["cold"].append(cold)
        out["ranked"].append(cold + ranked)
        for _ in range(WARM_RUNS):
            session.execute("location.hash = '/dashboard'; return true;")
            wait_css(session, ".dashboard")
            session.run(SETTLE)
            out["warm"].append(resolved(session.run("return __bmBench.firstRows();")))
        if run == 0:
            session.run(SETTLE)
            out["frames"] = resolved(session.run("return __bmBench.scroll(args[0]);", SCROLL_FRAMES, timeout=120))
    return out


def measure(binary, bundle, doc_text, args, artefacts):
    with harness.Desktop() as desktop, tempfile.TemporaryDirectory(prefix="bm-engines-") as tmp:
        profile = harness.Profile(desktop, tmp, "engines")
        with harness.Program(desktop, profile, binary, args=("--automation",) + tuple(args)) as program:
            session = program.session
            # Scoring and serialising five times over takes longer than a test's script may.
            session._call("POST", "/timeouts", {"script": 600_000})
            page_loaded(session)
            figures = workloads(session, bundle)
            resolved(session.run(SEED, account_record(), WORKSPACE_ID, doc_text, timeout=120))
            try:
                figures["list"] = list_figures(session, bundle)
            except Exception:
                if artefacts:
                    desktop.screenshot(os.path.join(artefacts, "webkit-bench-failed.png"))
                raise
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--doc", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--program-arg", action="append", default=[], help="an extra argument for the program")
    parser.add_argument("--artefacts", help="a folder for a screenshot when the list run fails")
    a = parser.parse_args()
    binary = os.path.abspath(a.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"webkit_page: no program at {binary}")
    with open(a.bundle) as f:
        bundle = f.read()
    with open(a.doc) as f:
        doc_text = f.read()
    figures = measure(binary, bundle, doc_text, a.program_arg, a.artefacts)
    with open(a.out, "w") as f:
        json.dump(figures, f)


if __name__ == "__main__":
    main()
