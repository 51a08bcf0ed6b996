// The interface figures in both engines: Chromium, where the other benches
// run, and WebKitGTK in the program's own window, where users run it. The
// same bundle of workloads and probes and the same workspace go to both;
// the WebKit side runs through bench/webkit_page.py under Xvfb.

import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import { test } from "vitest";
import { scannedWorkspace } from "../test/e2e/business-fixture.ts";
import { launch, serveDist, type Session, type StaticServer } from "../test/e2e/harness.ts";
import { openSeeded } from "../test/e2e/seeded.ts";
import { median, settle } from "./figures.ts";

const ROOT = resolve(import.meta.dirname, "../..");
const BINARY = process.env.BRINDLEMOOR_BINARY ?? join(ROOT, "build/release/host/app/brindlemoor");
const ARTEFACTS = join(ROOT, "build/bench-artefacts");
const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const COUNT = 5000;
const COLD_RUNS = 3;
const WARM_RUNS = 3;
const SCROLL_FRAMES = 120;

interface Stall { longest: number; over50: number }
interface Figures {
  scoring: { cold: number[]; edited: number[] };
  serialise: { cold: number[]; edited: number[] };
  list: { cold: number[]; ranked: number[]; warm: number[]; stall: Stall[]; first_load: Array<number | null>; frames: number[] };
}

/** The in-page workloads and probes as one classic script. */
async function bundle(dir: string): Promise<string> {
  await build({
    configFile: false,
    logLevel: "error",
    build: {
      outDir: dir,
      emptyOutDir: false,
      minify: true,
      target: "es2022",
      lib: { entry: resolve(import.meta.dirname, "engine/in-page.ts"), formats: ["iife"], name: "bmBenchBundle", fileName: () => "in-page.js" },
    },
  });
  return readFileSync(join(dir, "in-page.js"), "utf8");
}

type Bench = { scoring(runs: number): Figures["scoring"]; serialise(runs: number): Figures["serialise"]; firstRows(): Promise<number>; ranked(): Promise<number>; scroll(n: number): Promise<number[]>; startStallProbe(): void; stopStallProbe(): Stall; firstLoad(): number | null };
type BenchWindow = { __bmBench: Bench };

async function chromiumList(session: Session, server: StaticServer, docText: string, script: string): Promise<Figures["list"]> {
  const out: Figures["list"] = { cold: [], ranked: [], warm: [], stall: [], first_load: [], frames: [] };
  for (let run = 0; run < COLD_RUNS; run++) {
    const { page } = await openSeeded(session.context, { id: ID, email: EMAIL, docText, origin: server.origin, at: "/?nosplash#/dashboard", ready: ".layout" });
    // From the main layout on, as after a real sign-in: the dashboard ranks the workspace, then the list opens.
    await page.evaluate(script);
    await page.evaluate(() => (window as unknown as BenchWindow).__bmBench.startStallProbe());
    out.first_load.push(await page.evaluate(() => (window as unknown as BenchWindow).__bmBench.firstLoad()));
    const cold = await page.evaluate(() => (window as unknown as BenchWindow).__bmBench.firstRows());
    const ranked = await page.evaluate(() => (window as unknown as BenchWindow).__bmBench.ranked());
    out.stall.push(await page.evaluate(() => (window as unknown as BenchWindow).__bmBench.stopStallProbe()));
    out.cold.push(cold);
    out.ranked.push(cold + ranked);
    for (let again = 0; again < WARM_RUNS; again++) {
      await toDashboard(page);
      await settle(page);
      out.warm.push(await page.evaluate(() => (window as unknown as BenchWindow).__bmBench.firstRows()));
    }
    if (run === 0) {
      await settle(page);
      out.frames = await page.evaluate((n) => (window as unknown as BenchWindow).__bmBench.scroll(n), SCROLL_FRAMES);
    }
    await page.close();
  }
  return out;
}

async function toDashboard(page: Page): Promise<void> {
  await page.evaluate(() => (location.hash = "/dashboard"));
  await page.waitForSelector(".dashboard");
}

async function chromium(script: string, docText: string): Promise<Figures> {
  const server = await serveDist();
  const session = await launch();
  try {
    const page = await session.context.newPage();
    await page.goto("about:blank");
    await page.evaluate(script);
    const scoring = await page.evaluate(() => (window as unknown as BenchWindow).__bmBench.scoring(5));
    const serialise = await page.evaluate(() => (window as unknown as BenchWindow).__bmBench.serialise(5));
    await page.close();
    return { scoring, serialise, list: await chromiumList(session, server, docText, script) };
  } finally {
    await session.close();
    await server.close();
  }
}

function webkit(dir: string, bundlePath: string, docPath: string): Figures | string {
  if (!existsSync(BINARY)) return `no program at ${BINARY} (build it with make build-release)`;
  const out = join(dir, "webkit.json");
  const args = [join(ROOT, "bench/webkit_page.py"), "--binary", BINARY, "--bundle", bundlePath, "--doc", docPath, "--out", out, "--artefacts", ARTEFACTS];
  mkdirSync(ARTEFACTS, { recursive: true });
  const run = spawnSync("python3", args, { encoding: "utf8", timeout: 900_000 });
  if (run.status !== 0) return `the WebKit run failed: ${(run.stderr || run.stdout || String(run.error)).trim().split("\n").slice(-6).join("\n")}`;
  return JSON.parse(readFileSync(out, "utf8")) as Figures;
}

function p95(xs: readonly number[]): number {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))]!;
}

function row(name: string, wk: number | null, cr: number | null, target?: number): string {
  const ms = (v: number | null) => (v === null || Number.isNaN(v) ? "—" : `${v.toFixed(v < 100 ? 1 : 0)} ms`);
  const ratio = wk !== null && cr !== null && cr > 0 ? `${(wk / cr).toFixed(2)}×` : "—";
  const mark = target === undefined || wk === null ? "" : wk <= target ? `≤ ${target} ok` : `≤ ${target} MISSED`;
  return `${name.padEnd(56)} ${ms(wk).padStart(10)} ${ms(cr).padStart(10)} ${ratio.padStart(7)}  ${mark}`;
}

function table(wk: Figures | null, cr: Figures): string {
  const pick = (f: (x: Figures) => number | null) => (wk ? f(wk) : null);
  const longest = (x: Figures) => Math.max(...x.list.stall.map((s) => s.longest));
  const loads = (x: Figures) => x.list.first_load.filter((p): p is number => p !== null);
  const load = (x: Figures) => (loads(x).length ? median(loads(x)) : null);
  return [
    `${"figure (medians)".padEnd(56)} ${"WebKit".padStart(10)} ${"Chromium".padStart(10)} ${"ratio".padStart(7)}  target (WebKit)`,
    row("scoring 10,000 businesses, cold", pick((x) => median(x.scoring.cold)), median(cr.scoring.cold), 300),
    row("scoring 10,000 businesses, after one edit", pick((x) => median(x.scoring.edited)), median(cr.scoring.edited)),
    row(`first rows of the ${COUNT} list, cold`, pick((x) => median(x.list.cold)), median(cr.list.cold), 300),
    row(`first rows of the ${COUNT} list, warm`, pick((x) => median(x.list.warm)), median(cr.list.warm)),
    row(`the ${COUNT} list until ranked`, pick((x) => median(x.list.ranked)), median(cr.list.ranked), 800),
    row("scrolling a screenful per frame, median frame", pick((x) => median(x.list.frames)), median(cr.list.frames), 16.7),
    row("scrolling a screenful per frame, 95th percentile", pick((x) => p95(x.list.frames)), p95(cr.list.frames), 33),
    row("longest main-thread stall, opening + ranking (worst run)", pick(longest), longest(cr), 100),
    row("serialising the 20 MB workspace, cold", pick((x) => median(x.serialise.cold)), median(cr.serialise.cold), 300),
    row("serialising the 20 MB workspace, after one edit (+ flat copy)", pick((x) => median(x.serialise.edited)), median(cr.serialise.edited)),
    row("first load: the signed-out page to its load event", pick(load), load(cr)),
  ].join("\n");
}

test("the interface in WebKit (the program's window) beside Chromium", async () => {
  const dir = mkdtempSync(join(tmpdir(), "bm-engines-"));
  const load = loadavg()[0]!.toFixed(1);
  try {
    const script = await bundle(dir);
    const docText = JSON.stringify(scannedWorkspace(ID, COUNT));
    const docPath = join(dir, "workspace.json");
    writeFileSync(docPath, docText);
    if (process.env.BM_ENGINES_KEEP) console.log(`bundle and workspace kept in ${dir}`);
    const cr = await chromium(script, docText);
    const wk = webkit(dir, join(dir, "in-page.js"), docPath);
    const lines = [
      `Engines: the program's WebKitGTK window under Xvfb (its own compositing choice) beside headless Chromium, same workloads, same run; load average ${load} at the start.`,
      table(typeof wk === "string" ? null : wk, cr),
      "Stalls: the longest gap between callbacks of a timer that asks to run again at once (WebKit has no Long Tasks API and a 1 ms clock), so a gap includes the 4 ms minimum of nested timers.",
      `Runs: ${COLD_RUNS} cold openings, ${COLD_RUNS * WARM_RUNS} warm, ${SCROLL_FRAMES} scrolled frames, 5 scoring and serialising runs; the first load is read from the page's navigation timing (WebKit: a reload from the program's own scheme; Chromium: a new tab over loopback HTTP).`,
    ];
    if (typeof wk === "string") lines.push(`WebKit figures missing: ${wk}`);
    console.log(lines.join("\n"));
  } finally {
    if (!process.env.BM_ENGINES_KEEP) rmSync(dir, { recursive: true, force: true });
  }
}, 1_200_000);
