import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { test } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { emptyDocument } from "../src/store/document.ts";
import { startGeocoder } from "../../tools/fakes/geocoder.mjs";
import { makeCity } from "../../tools/fakes/osm-city.mjs";
import { startOverpass } from "../../tools/fakes/overpass.mjs";
import { launch } from "../test/e2e/harness.ts";
import { openSeeded } from "../test/e2e/seeded.ts";
import { ALL_CATEGORIES, bundledPage, installDesktopHost, machineLoad, median, PORTMOUTH, spread, startBenchServer, startProfile, type DesktopHostInPage } from "./osm-kit.ts";
import type { EngineRun, OsmBench } from "./osm-page.ts";

const DIST = resolve(import.meta.dirname, "../dist");
const ID = "ws_bench_osm";
const EMAIL = "bench@harbour.example";
const RUNS = 5;
/** The engine's two fixed 120 ms steps of every run. */
const FIXED_PAUSES_MS = 240;
const TARGET_TOTAL_MS = 1000;
const TARGET_TASK_MS = 100;
/** After the finished summary shows, the page still saves the workspace; its long tasks belong to the scan too. */
const TAIL_MS = 1500;

type Metrics = Record<string, number>;

async function metrics(cdp: CDPSession): Promise<Metrics> {
  const { metrics: list } = (await cdp.send("Performance.getMetrics")) as { metrics: Array<{ name: string; value: number }> };
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

interface UiRun {
  /** From the click on "Start scan" to the finished summary, in the page. */
  wall: number;
  /** Of `wall`, time with a map request out (the fake evaluating the query and sending 5 MB to the host's thread). */
  wire: number;
  /** Main-thread time in tasks, from the click to the finished summary (Chromium's own count). */
  busy: number;
  /** Main-thread time in tasks in the tail after the summary: the save. */
  tailBusy: number;
  longest: number;
  tasks: string;
  found: string;
}

/** Long tasks, and the moments of the click on "Start scan" and of the finished summary. */
function watchScan(): void {
  const w = window as unknown as { __tasks: Array<[number, number]>; __t0?: number; __t1?: number };
  w.__tasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.__tasks.push([e.startTime, e.duration]);
  }).observe({ type: "longtask", buffered: false });
  document.addEventListener("click", (e) => {
    if ((e.target as HTMLElement | null)?.closest?.("button[name=start-scan]")) w.__t0 = performance.now();
  }, true);
  new MutationObserver(() => {
    if (w.__t0 !== undefined && w.__t1 === undefined && document.querySelector(".scan-finished")) w.__t1 = performance.now();
  }).observe(document, { subtree: true, childList: true });
}

async function scanInInterface(page: Page, cdp: CDPSession): Promise<UiRun> {
  await page.fill("input[name=place]", "Portmouth");
  await page.click(".scan-place-results button >> nth=0");
  await page.click('.scan-presets button >> text="5 km"');
  for (const c of ALL_CATEGORIES) await page.click(`.scan-category[data-category=${c}]`);
  // Sign-in and page loading are not the scan's.
  await page.waitForTimeout(500);
  await page.evaluate(() => ((window as unknown as { __tasks: unknown[] }).__tasks.length = 0));
  const before = await metrics(cdp);
  await page.click("button[name=start-scan]");
  await page.waitForSelector(".scan-finished", { timeout: 60_000 });
  const atFinish = await metrics(cdp);
  await page.waitForTimeout(TAIL_MS);
  const after = await metrics(cdp);
  const inPage = await page.evaluate(() => {
    const w = window as unknown as { __t0: number; __t1: number; __tasks: Array<[number, number]>; __desktopHost: DesktopHostInPage };
    const spans = w.__desktopHost.wire.filter(([from]) => from >= w.__t0).sort((a, b) => a[0] - b[0]);
    let wire = 0;
    let end = -Infinity;
    for (const [from, to] of spans) {
      if (from > end) wire += to - from;
      else if (to > end) wire += to - end;
      end = Math.max(end, to);
    }
    const tasks = w.__tasks.filter(([at]) => at >= w.__t0);
    return {
      wall: w.__t1 - w.__t0, wire, longest: Math.max(0, ...tasks.map(([, d]) => d)),
      tasks: tasks.map(([at, d]) => `${(at - w.__t0).toFixed(0)}+${d.toFixed(0)}`).join(" "),
    };
  });
  const delta = (from: Metrics, to: Metrics, key: string) => ((to[key] ?? 0) - (from[key] ?? 0)) * 1000;
  return {
    ...inPage,
    busy: delta(before, atFinish, "TaskDuration"),
    tailBusy: delta(atFinish, after, "TaskDuration"),
    found: ((await page.textContent(".scan-summary")) ?? "").split(".")[0]!,
  };
}

test("an 18-category map scan of 5 km against the Overpass fake, 5,000 map objects in the answer", async () => {
  if (!existsSync(resolve(DIST, "index.html"))) throw new Error("build the interface first (npm run bench does)");
  const overpass = await startOverpass({ elements: makeCity(PORTMOUTH.center) });
  const geocoder = await startGeocoder();
  const profiling = !!process.env.OSM_PROFILE;
  // A profile wants the functions' own names: the interface built again without minifying.
  const dist = profiling ? mkdtempSync(join(tmpdir(), "brindlemoor-osm-bench-")) : DIST;
  if (profiling) {
    const built = spawnSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir", "--logLevel", "error", "--minify", "false"], { cwd: resolve(DIST, ".."), encoding: "utf8" });
    if (built.status !== 0) throw new Error(built.stderr);
  }
  const app = await startBenchServer({ dist, overpass: overpass.url, geocoder: geocoder.url });
  const bare = await startBenchServer({ script: await bundledPage(!profiling), overpass: overpass.url });
  const session = await launch();
  const loadBefore = machineLoad();
  const engineRuns: EngineRun[] = [];
  const uiRuns: UiRun[] = [];
  let profile = "";
  try {
    // The engine alone, the workspace in memory and no page drawn: what the interface's pages add shows against it.
    // A fresh page each run, as for the interface: the first scan after start-up runs code not yet optimised.
    for (let i = 0; i < RUNS; i++) {
      const page = await session.context.newPage();
      await page.addInitScript(installDesktopHost);
      await page.goto(bare.origin);
      await page.waitForFunction(() => "__osmBench" in window);
      engineRuns.push(await page.evaluate(([place, km]) => (window as unknown as { __osmBench: OsmBench }).__osmBench.engineScan(place, km), [PORTMOUTH, 5] as const));
      await page.close();
    }

    for (let i = 0; i < RUNS; i++) {
      const { page } = await openSeeded(session.context, {
        id: ID, email: EMAIL, docText: JSON.stringify(emptyDocument(ID, "Bench", "en")), origin: app.origin, at: "/#/scans/new", ready: ".scan-form",
        prepare: async (p) => {
          await p.addInitScript(installDesktopHost);
          await p.addInitScript(watchScan);
        },
      });
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Performance.enable");
      const stop = profiling && i === RUNS - 1 ? await startProfile(cdp, 200) : null;
      uiRuns.push(await scanInInterface(page, cdp));
      if (stop) profile = await stop();
      await page.close();
    }
  } finally {
    await session.close();
    await Promise.all([app.close(), bare.close(), overpass.close(), geocoder.close()]);
    if (dist !== DIST) rmSync(dist, { recursive: true, force: true });
  }
  const loadAfter = machineLoad();
  const of = (key: keyof UiRun) => uiRuns.map((r) => r[key] as number);
  const own = uiRuns.map((r) => r.wall - r.wire - FIXED_PAUSES_MS);
  const busy = median(of("busy"));
  const longest = Math.max(...of("longest"));
  console.log(
    [
      `18-category scan of 5 km round Portmouth: "${uiRuns[0]!.found}", kept from 5,000 map objects; no added latency; website checks answered at once; in Chromium`,
      `engine alone (bundled, workspace in memory, no pages drawn; found ${engineRuns[0]!.found}, ${engineRuns[0]!.status}):`,
      `  start to completed: ${spread(engineRuns.map((r) => r.wall), 0)}; without the wire and the fixed steps: ${spread(engineRuns.map((r) => r.wall - r.wire - FIXED_PAUSES_MS), 0)}`,
      `  longest main-thread task: ${spread(engineRuns.map((r) => r.longest), 0)}`,
      `  long tasks of each run (ms after the start + duration): ${engineRuns.map((r) => `[${r.tasks}]`).join(" ")}`,
      `the built interface:`,
      `  click to finished summary, in the page: ${spread(of("wall"), 0)}`,
      `    of which a map request out (the fake's work and the transfer): ${spread(of("wire"), 0)}; the engine's two fixed 120 ms steps: ${FIXED_PAUSES_MS} ms`,
      `    the rest, the interface's own time: ${spread(own, 0)} — target ≤ ${TARGET_TOTAL_MS} ms: ${median(own) <= TARGET_TOTAL_MS ? "met" : "MISSED"}`,
      `  main-thread busy from click to summary (Chromium's task time): ${spread(of("busy"), 0)} — target ≤ ${TARGET_TOTAL_MS} ms: ${busy <= TARGET_TOTAL_MS ? "met" : "MISSED"}`,
      `  main-thread busy in the ${TAIL_MS} ms after the summary (the save): ${spread(of("tailBusy"), 0)}`,
      `  longest main-thread task, click to ${TAIL_MS} ms after the summary: ${longest.toFixed(0)} ms worst, ${spread(of("longest"), 0)} — target ≤ ${TARGET_TASK_MS} ms: ${longest <= TARGET_TASK_MS ? "met" : "MISSED"}`,
      `  long tasks of each run (ms after the click + duration): ${uiRuns.map((r) => `[${r.tasks}]`).join(" ")}`,
      `machine: ${loadBefore} before, ${loadAfter} after`,
      ...(profile ? [profile] : []),
    ].join("\n"),
  );
}, 600_000);
