import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { test } from "vitest";
import type { GatewayRequest, InjectedHost } from "../src/bridge/contract.ts";
import { emptyDocument } from "../src/store/document.ts";
import { startGeocoder } from "../../tools/fakes/geocoder.mjs";
import { startPlacesBackend } from "../../tools/fakes/places.mjs";
import { startSiteFarm } from "../../tools/fakes/sites.mjs";
import { seedAccount, signIn } from "../test/e2e/accounts.ts";
import { installFakeHost } from "../test/e2e/fake-host.ts";
import { launch } from "../test/e2e/harness.ts";

const CATEGORIES = ["dentist", "cafe", "gym", "plumber", "hotel"];
const ID = "ws_bench_scan";
/** The two fixed 120 ms steps of every run. */
const FIXED_PAUSES_MS = 240;

test("a full scan of 5 categories × 60 places against the fakes", async () => {
  const farm = await startSiteFarm();
  const places = await startPlacesBackend({ siteBase: farm.url, perCategory: 60 });
  const geocoder = await startGeocoder();
  const dist = mkdtempSync(join(tmpdir(), "brindlemoor-scan-bench-"));
  const built = spawnSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir", "--logLevel", "error", ...(process.env.SCAN_PROFILE ? ["--minify", "false"] : [])], {
    cwd: resolve(import.meta.dirname, ".."),
    env: { ...process.env, VITE_BRINDLEMOOR_BACKEND: places.url },
    encoding: "utf8",
  });
  if (built.status !== 0) throw new Error(built.stderr);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    try {
      if (!file.startsWith(dist) || !statSync(file).isFile()) throw new Error("no file");
      const type = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" }[extname(file)] ?? "application/octet-stream";
      res.writeHead(200, { "content-type": type }).end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  const session = await launch();
  try {
    const page = await session.context.newPage();
    await page.addInitScript(([defs, id]) => {
      localStorage.setItem("brindlemoor:workspaces", defs);
      localStorage.setItem("brindlemoor:workspace", id);
    }, [JSON.stringify([{ def: { id: ID, name: "Bench" } }]), ID] as const);
    await page.addInitScript(installFakeHost, { docs: { [ID]: JSON.stringify(emptyDocument(ID, "Bench", "en")) }, readFailures: {} });
    await page.exposeBinding("__gateway", async (_s, r: GatewayRequest) => {
      const res = await fetch(`${geocoder.url}/api/?${new URLSearchParams(Object.entries(r.params ?? {}))}`);
      return { status: res.status, body: await res.text(), retryAfter: 0, host: "" };
    });
    await page.addInitScript(() => {
      const w = window as unknown as { brindlemoor: InjectedHost; __gateway(r: unknown): Promise<never>; __siteCheck(a: string): Promise<never>; __longest: number };
      w.brindlemoor.OsmFetch = (r) => w.__gateway(r);
      // The host's checker answers at once: the figure is the interface's own work.
      w.brindlemoor.SiteCheck = async (a) =>
        ({ checkedAt: Date.now(), url: "http://" + a.replace(/^https?:\/\//, ""), finalUrl: "", ok: true, status: 200, https: false, certValid: false, responseMs: 1, bytes: 900, truncated: false, viewport: true, title: a, description: true, generator: "", copyrightYear: 2025, booking: [], social: [] }) as never;
      w.__longest = 0;
      (w as unknown as { __tasks: string[] }).__tasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          w.__longest = Math.max(w.__longest, e.duration);
          (w as unknown as { __tasks: string[] }).__tasks.push(`${e.startTime.toFixed(0)}+${e.duration.toFixed(0)}`);
        }
      }).observe({ type: "longtask", buffered: false });
      document.addEventListener("click", (e) => {
        if ((e.target as HTMLElement | null)?.closest?.("button[name=start-scan]")) (w as unknown as { __t0: number }).__t0 = performance.now();
      }, true);
      new MutationObserver(() => {
        if (!(w as unknown as { __t1?: number }).__t1 && document.querySelector(".scan-finished")) (w as unknown as { __t1: number }).__t1 = performance.now();
        const h = document.querySelector(".scan-headline h2, .scan-finished h2")?.textContent ?? "";
        const tl = (w as unknown as { __tl?: string[] });
        tl.__tl ??= [];
        if (tl.__tl.at(-1)?.split("@")[0] !== h) tl.__tl.push(`${h}@${performance.now().toFixed(0)}`);
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    await seedAccount(page, "bench@harbour.example", [ID]);
    await page.goto(`${origin}/#/scans/new`);
    await signIn(page, "bench@harbour.example");
    await page.waitForSelector(".scan-form");
    await page.fill("input[name=place]", "Portmouth");
    await page.click(".scan-place-results button >> nth=0");
    await page.click(".scan-presets button >> text=\"5 km\"");
    for (const c of CATEGORIES) await page.click(`.scan-category[data-category=${c}]`);
    // Long tasks of sign-in and page loading are not the scan's.
    await page.waitForTimeout(500);
    await page.evaluate(() => ((window as unknown as { __longest: number }).__longest = 0));
    const cdp = process.env.SCAN_PROFILE ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
      await cdp.send("Profiler.start");
    }
    const started = Date.now();
    await page.click("button[name=start-scan]");
    await page.waitForSelector(".scan-finished", { timeout: 110_000 });
    const wall = Date.now() - started;
    // In the page: from the click to the finished summary, and how much of it the search calls were on the wire.
    const inPage = await page.evaluate((backend) => {
      const w = window as unknown as { __t0: number; __t1: number };
      const spans = (performance.getEntriesByType("resource") as PerformanceResourceTiming[]).filter((e) => e.name.startsWith(backend) && e.startTime >= w.__t0).map((e) => [e.startTime, e.responseEnd] as const).sort((a, b) => a[0] - b[0]);
      let wire = 0;
      let end = -Infinity;
      for (const [from, to] of spans) {
        if (from > end) wire += to - from;
        else if (to > end) wire += to - end;
        end = Math.max(end, to);
      }
      return { wall: w.__t1 - w.__t0, wire, t0: w.__t0 };
    }, places.url);
    if (cdp) {
      const { profile } = await cdp.send("Profiler.stop");
      const self = new Map<string, number>();
      const dt = new Map<number, number>();
      profile.samples?.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas?.[i] ?? 0)));
      for (const n of profile.nodes) {
        const key = `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
        self.set(key, (self.get(key) ?? 0) + (dt.get(n.id) ?? 0) / 1000);
      }
      console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${v.toFixed(0)} ms ${k}`).join("\n"));
      // The longest busy stretch, by inclusive time per function.
      const parent = new Map<number, number>();
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
      const runs: Array<{ from: number; to: number; ms: number }> = [];
      let cur: { from: number; to: number; ms: number } | null = null;
      (profile.samples ?? []).forEach((id, i) => {
        const idle = byId.get(id)?.callFrame.functionName === "(idle)";
        const d = (profile.timeDeltas?.[i] ?? 0) / 1000;
        if (idle) cur = null;
        else {
          if (!cur) runs.push((cur = { from: i, to: i, ms: 0 }));
          cur.to = i;
          cur.ms += d;
        }
      });
      for (const run of runs.sort((a, b) => b.ms - a.ms).slice(0, 3)) {
        const incl = new Map<string, number>();
        for (let i = run.from; i <= run.to; i++) {
          const seen = new Set<string>();
          for (let id: number | undefined = profile.samples![i]; id !== undefined; id = parent.get(id)) {
            const f = byId.get(id)!.callFrame;
            const key = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
            if (seen.has(key)) continue;
            seen.add(key);
            incl.set(key, (incl.get(key) ?? 0) + (profile.timeDeltas?.[i] ?? 0) / 1000);
          }
        }
        console.log(`busy ${run.ms.toFixed(0)} ms:\n` + [...incl].sort((a, b) => b[1] - a[1]).slice(0, 22).map(([k, v]) => `  ${v.toFixed(0)} ${k}`).join("\n"));
      }
    }
    const longest = await page.evaluate(() => (window as unknown as { __longest: number }).__longest);
    const found = await page.textContent(".scan-summary");
    if (process.env.SCAN_TIMELINE) console.log("click@" + inPage.t0.toFixed(0));
    if (process.env.SCAN_PROFILE || process.env.SCAN_TIMELINE) console.log(await page.evaluate(() => JSON.stringify((window as unknown as { __tasks: string[]; __tl: string[] }).__tasks) + "\n" + (window as unknown as { __tl: string[] }).__tl.join("\n")));
    console.log(
      [
        `scan of ${CATEGORIES.length} categories × 60 places: ${places.calls.length} search calls; ${found?.split(" of ")[0]}`,
        `wall time in the page ${inPage.wall.toFixed(0)} ms (${wall} ms seen by the test driver); search calls on the wire ${inPage.wire.toFixed(0)} ms`,
        `overhead without the two fixed 120 ms steps: ${(inPage.wall - FIXED_PAUSES_MS).toFixed(0)} ms, of which the interface's own ${(inPage.wall - FIXED_PAUSES_MS - inPage.wire).toFixed(0)} ms (target ≤ 2000; no rate-window wait: ${places.calls.length} calls ≤ 25)`,
        `longest main-thread task: ${longest ? longest.toFixed(0) + " ms" : "none over 50 ms"} (target ≤ 100)`,
      ].join("\n"),
    );
    await page.close();
  } finally {
    await session.close();
    await new Promise<void>((ok) => server.close(() => ok()));
    await Promise.all([places.close(), geocoder.close(), farm.close()]);
    rmSync(dist, { recursive: true, force: true });
  }
}, 120_000);
