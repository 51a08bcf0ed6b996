#!/usr/bin/env python3
"""Whole-program figures for the desktop window, measured on the real binary.

    python3 bench/desktop_bench.py --binary build/release/host/app/brindlemoor [--starts 5] [--json out.json]

- start to window shown: from exec to the window manager listing the mapped
  window, for plain starts (no automation), median of --starts runs on one
  profile after a first run has created it (that first run is shown apart);
- bound call round trip: measured in the page with performance.now(), 1000
  calls of OpenSecret(""), which the host refuses on its argument check
  without touching a file or the key, so only the bridge is measured;
  100 in flight, and one at a time for comparison;
- memory at idle: VmRSS of the program's own process, and of each WebKit
  process it runs, read a few seconds after the window is shown.

Runs under its own Xvfb and openbox, like the desktop tests.
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "desktop"))
import harness  # noqa: E402

TARGETS = {"shown_s": 1.0, "p50_ms": 2.0, "p99_ms": 10.0, "host_mb": 80.0}
IDLE_SETTLE_S = 4.0

ROUND_TRIPS = """
const [total, inFlight] = args;
const host = window.brindlemoor;
const times = [];
let started = 0;
async function lane() {
  while (started < total) {
    started += 1;
    const t = performance.now();
    try { await host.OpenSecret(""); } catch (e) { if (typeof e !== "string") throw e; }
    times.push(performance.now() - t);
  }
}
const t0 = performance.now();
await Promise.all(Array.from({length: inFlight}, lane));
return {times, wall: performance.now() - t0};
"""


def percentile(values, p):
    ordered = sorted(values)
    k = max(0, min(len(ordered) - 1, round(p / 100 * len(ordered) + 0.5) - 1))
    return ordered[k]


def threads(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return None


def plain_start(desktop, profile, binary):
    """Starts the program as a user would; returns (pid, seconds to shown, Popen)."""
    mark = desktop.clients.mark()
    t0 = time.time()
    proc = subprocess.Popen([binary], env=profile.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    window, shown = desktop.clients.wait_new(mark, 30)
    return proc, window, shown - t0


def close(desktop, proc, window):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        harness.stop_tree(proc.pid)
        proc.wait()
    desktop.clients.wait_gone(window, 10)


def memory_of(pid):
    """VmRSS and what it is made of, in kB; Pss shares the libraries out."""
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon", "RssFile", "RssShmem"):
                out[key] = int(value.split()[0])
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key == "Pss":
                out["Pss"] = int(value.split()[0])
    return out


def memory(proc):
    host = memory_of(proc.pid)
    children = [(harness.exe_name(pid), memory_of(pid)) for pid in harness.descendants(proc.pid)
                if harness.alive(pid)]
    return host, children


def measure(binary, starts):
    results = {}
    with harness.Desktop() as desktop, tempfile.TemporaryDirectory(prefix="bm-bench-") as tmp:
        profile = harness.Profile(desktop, tmp, "plain")
        proc, window, first = plain_start(desktop, profile, binary)
        time.sleep(IDLE_SETTLE_S)
        close(desktop, proc, window)
        results["first_start_s"] = first

        shown, mem = [], []
        for i in range(starts):
            proc, window, took = plain_start(desktop, profile, binary)
            shown.append(took)
            if i == starts - 1:
                time.sleep(IDLE_SETTLE_S)
                mem = memory(proc)
            close(desktop, proc, window)
        results["shown_s"] = shown
        results["host_kb"], results["webkit_kb"] = mem

        automated = harness.Profile(desktop, tmp, "auto")
        with harness.Program(desktop, automated, binary) as program:
            session = program.session
            session.run("if (document.readyState !== 'complete') "
                        "await new Promise((r) => addEventListener('load', r, {once: true}));")
            time.sleep(1.0)
            session.run(ROUND_TRIPS, 200, 10)  # warm-up
            threads_before = threads(program.pid)
            for in_flight in (100, 1):
                r = session.run(ROUND_TRIPS, 1000, in_flight, timeout=120)["resolved"]
                results[f"calls_{in_flight}"] = r
            burst = session.run(ROUND_TRIPS, 100, 100)["resolved"]
            results["burst_100_ms"] = burst["wall"]
            for _ in range(8):
                session.run(ROUND_TRIPS, 1000, 100, timeout=120)
            time.sleep(0.5)
            results["threads"] = (threads_before, threads(program.pid))
            results["timer_step_ms"] = session.run("""
                let a = performance.now(), step = Infinity;
                for (let i = 0; i < 200000; i++) { const b = performance.now(); if (b > a) { step = Math.min(step, b - a); a = b; } }
                return step;""")["resolved"]
    return results


def report(r):
    rows = []
    med = statistics.median(r["shown_s"])
    rows.append(("start to window shown (median of %d)" % len(r["shown_s"]), f"{med * 1000:.0f} ms",
                 f"<= {TARGETS['shown_s'] * 1000:.0f} ms", med <= TARGETS["shown_s"]))
    rows.append(("  runs", " ".join(f"{s * 1000:.0f}" for s in r["shown_s"]) + " ms", "", None))
    rows.append(("  first start on a new profile", f"{r['first_start_s'] * 1000:.0f} ms", "", None))
    # The page's clock ticks in whole milliseconds, so one-at-a-time calls
    # also get their mean from the wall time of all of them.
    for in_flight in (100, 1):
        times = r[f"calls_{in_flight}"]["times"]
        wall = r[f"calls_{in_flight}"]["wall"]
        p50, p99 = percentile(times, 50), percentile(times, 99)
        label = f"OpenSecret(\"\") round trip, {in_flight} in flight"
        rows.append((label + ", p50", f"{p50:.0f} ms", f"<= {TARGETS['p50_ms']:.0f} ms", p50 <= TARGETS["p50_ms"]))
        rows.append((label + ", p99", f"{p99:.0f} ms", f"<= {TARGETS['p99_ms']:.0f} ms", p99 <= TARGETS["p99_ms"]))
        rows.append((f"  1000 calls: wall, mean, rate",
                     f"{wall:.0f} ms, {wall / 1000:.3f} ms, {1000 / wall * 1000:.0f}/s", "", None))
    rows.append(("100 calls at once, all answered", f"{r['burst_100_ms']:.0f} ms", "", None))
    rows.append(("host threads before / after 10k calls", "%d / %d" % r["threads"], "", None))
    def mb(kb):
        return f"{kb / 1024:.1f} MB"

    host = r["host_kb"]
    rows.append(("host RSS at idle", mb(host["VmRSS"]), f"<= {TARGETS['host_mb']:.0f} MB",
                 host["VmRSS"] / 1024 <= TARGETS["host_mb"]))
    rows.append(("  anonymous / file-backed / shared memory",
                 f"{host['RssAnon'] / 1024:.0f} / {host['RssFile'] / 1024:.0f} / {host['RssShmem'] / 1024:.0f} MB", "", None))
    rows.append(("  proportional (Pss)", mb(host["Pss"]), "", None))
    rss, pss = host["VmRSS"], host["Pss"]
    for name, m in r["webkit_kb"]:
        rows.append((f"{name} RSS (Pss)", f"{mb(m['VmRSS'])} ({mb(m['Pss'])})", "", None))
        rss, pss = rss + m["VmRSS"], pss + m["Pss"]
    rows.append(("host + WebKit processes RSS (Pss)", f"{mb(rss)} ({mb(pss)})", "", None))
    rows.append(("page timer resolution", f"{r['timer_step_ms'] * 1000:.0f} us", "", None))

    width = max(len(row[0]) for row in rows)
    print(f"{'desktop program':<{width}}  {'result':>22}  {'target':>10}")
    for name, value, target, ok in rows:
        mark = "" if ok is None else ("  ok" if ok else "  MISSED")
        print(f"{name:<{width}}  {value:>22}  {target:>10}{mark}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--json")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"desktop_bench: no program at {binary}")
    results = measure(binary, args.starts)
    report(results)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
