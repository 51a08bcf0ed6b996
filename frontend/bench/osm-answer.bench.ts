import { test } from "vitest";
import type { Page } from "playwright-core";
import { makeCity } from "../../tools/fakes/osm-city.mjs";
import { startOverpass } from "../../tools/fakes/overpass.mjs";
import { launch } from "../test/e2e/harness.ts";
import { bundledPage, cityAnswer, machineLoad, median, PORTMOUTH, spread, startBenchServer, startProfile } from "./osm-kit.ts";
import type { AnswerTimes, OsmBench } from "./osm-page.ts";

/** Half begin with the plain parse, half with the reading: only a page's first piece of work is cold. */
const COLD_PAGES = 8;
const WARM_UP = 5;
const WARM_RUNS = 31;
/** The reading of an answer may take at most this many plain parses of it. */
const TARGET_RATIO = 3;

async function benchPage(page: Page, origin: string, body: string): Promise<void> {
  await page.goto(origin);
  await page.waitForFunction(() => "__osmBench" in window);
  await page.evaluate((text) => ((window as unknown as { __body: string }).__body = text), body);
}

function timeAnswer(page: Page, parseFirst: boolean): Promise<AnswerTimes> {
  return page.evaluate(([centre, first]) => {
    const w = window as unknown as { __osmBench: OsmBench; __body: string };
    return w.__osmBench.timeAnswer(w.__body, centre, first);
  }, [PORTMOUTH.center, parseFirst] as const);
}

test("an Overpass answer of 5,000 map objects read into business records, against JSON.parse", async () => {
  const overpass = await startOverpass({ elements: makeCity(PORTMOUTH.center) });
  const body = await cityAnswer(overpass.url);
  const elements = (JSON.parse(body) as { elements: unknown[] }).elements.length;
  const profiling = !!process.env.OSM_PROFILE;
  const server = await startBenchServer({ script: await bundledPage(!profiling), overpass: overpass.url });
  const session = await launch();
  const loadBefore = machineLoad();
  const coldParse: number[] = [];
  const coldRecords: number[] = [];
  const warm: AnswerTimes[] = [];
  let profile = "";
  try {
    // The first answer a page reads: the code is not yet optimised, as in the first scan after start-up.
    for (let i = 0; i < COLD_PAGES; i++) {
      const page = await session.context.newPage();
      await benchPage(page, server.origin, body);
      const parseFirst = i % 2 === 0;
      const t = await timeAnswer(page, parseFirst);
      (parseFirst ? coldParse : coldRecords).push(parseFirst ? t.parse : t.records);
      await page.close();
    }
    const page = await session.context.newPage();
    await benchPage(page, server.origin, body);
    for (let i = 0; i < WARM_UP; i++) await timeAnswer(page, i % 2 === 0);
    for (let i = 0; i < WARM_RUNS; i++) warm.push(await timeAnswer(page, i % 2 === 0));
    if (profiling) {
      const stop = await startProfile(await page.context().newCDPSession(page));
      for (let i = 0; i < 10; i++) await timeAnswer(page, true);
      profile = await stop();
    }
    await page.close();
  } finally {
    await session.close();
    await server.close();
    await overpass.close();
  }
  const loadAfter = machineLoad();
  const of = (runs: AnswerTimes[], key: keyof AnswerTimes) => runs.map((r) => r[key]);
  // Each pass times both back to back, so its ratio holds even when other work on the machine slows a whole pass.
  const ratios = (runs: AnswerTimes[]) => runs.map((r) => r.records / r.parse);
  const ratioLine = (runs: AnswerTimes[]) => {
    const r = ratios(runs);
    const m = median(r);
    const ofMedians = median(of(runs, "records")) / median(of(runs, "parse"));
    const ofBest = Math.min(...of(runs, "records")) / Math.min(...of(runs, "parse"));
    return `ratio to JSON.parse: median ${m.toFixed(2)}× of the passes' ratios (${Math.min(...r).toFixed(2)}–${Math.max(...r).toFixed(2)}); of the medians ${ofMedians.toFixed(2)}×, of the fastest passes ${ofBest.toFixed(2)}× — target ≤ ${TARGET_RATIO}×: ${m <= TARGET_RATIO ? "met" : "MISSED"}`;
  };
  const build = warm.map((r) => r.records - r.discover);
  const first = warm[0]!;
  console.log(
    [
      `Overpass answer: ${(body.length / 1e6).toFixed(2)} M characters (${(Buffer.byteLength(body) / 1e6).toFixed(2)} MB), ${elements} map objects → ${first.listings} businesses, ${first.closed} closed, ${first.kept} kept (the nearest); in Chromium`,
      `warm (one page, after ${WARM_UP} passes):`,
      `  JSON.parse of the text:               ${spread(of(warm, "parse"))}`,
      `  answer → records (the scan's path):   ${spread(of(warm, "records"))}`,
      `    discovery (to the nearest 500):     ${spread(of(warm, "discover"))}`,
      `      judgeAnswer (its parse), alone:   ${spread(of(warm, "judge"))}`,
      `      readMapObjects, alone:            ${spread(of(warm, "read"))}`,
      `    records and sorting:                ${spread(build)}`,
      `  ${ratioLine(warm)}`,
      `cold (the first work in a fresh page, as in the first scan after start-up; the first parse also makes the answer's object shapes):`,
      `  JSON.parse ${spread(coldParse)}; answer → records ${spread(coldRecords)}`,
      `  ratio to JSON.parse: ${(median(coldRecords) / median(coldParse)).toFixed(2)}× of the medians — target ≤ ${TARGET_RATIO}×: ${median(coldRecords) / median(coldParse) <= TARGET_RATIO ? "met" : "MISSED"}`,
      `machine: ${loadBefore} before, ${loadAfter} after`,
      ...(profile ? [profile] : []),
    ].join("\n"),
  );
}, 300_000);
