// The part of the interface a map scan runs, bundled on its own for a
// benchmark page in Chromium: an Overpass answer read into business records
// the way a scan reads it, and a whole scan engine run against a gateway,
// without the pages around them.

import type { GatewayResponse, InjectedHost } from "../src/bridge/contract.ts";
import { systemClock } from "../src/lib/clock.ts";
import { buildBusiness, sortBusinesses } from "../src/scan/businesses.ts";
import { BUSINESS_LIMIT } from "../src/scan/discovery.ts";
import { ScanEngine } from "../src/scan/engine.ts";
import { gatewayFetch } from "../src/scan/gateway.ts";
import { discoverFromMap, judgeAnswer } from "../src/scan/osm-discovery.ts";
import { readMapObjects } from "../src/scan/osm-places.ts";
import { RateWindow } from "../src/scan/rate.ts";
import { businessesOfScan, CATEGORIES, scanById, type BusinessRecord, type LatLng, type Place } from "../src/scan/records.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "../src/store/document.ts";
import type { DesktopHostInPage } from "./osm-kit.ts";

const ALL_CATEGORIES = CATEGORIES.map((c) => c.id);

const clock = systemClock();
const answer = (body: string): GatewayResponse => ({ status: 200, body, retryAfter: 0, host: "overpass-api.de" });

/** The records a scan builds from one answer: discovery's reading and choice of the nearest, then the engine's records, sorted. */
async function records(body: string, centre: LatLng): Promise<{ list: BusinessRecord[]; discovered: number }> {
  const t = performance.now();
  const result = await discoverFromMap({
    categories: ALL_CATEGORIES, centre, radiusM: 5000, countryCode: "GB", limit: BUSINESS_LIMIT, signal: new AbortController().signal, clock,
    gateway: async () => answer(body), onProgress: () => {},
  });
  const discovered = performance.now();
  const ctx = { marketId: "mk_bench", centre, scanId: "sc_bench", now: clock.now() };
  const list: BusinessRecord[] = [];
  for (const f of result.found.values()) list.push(buildBusiness(f, ctx));
  return { list: sortBusinesses(list, "en"), discovered: discovered - t };
}

export interface AnswerTimes {
  parse: number;
  records: number;
  /** Of `records`: discovery, up to the nearest places chosen. */
  discover: number;
  /** The first two stages of discovery on their own, in a separate pass over the same text. */
  judge: number;
  read: number;
  kept: number;
  listings: number;
  closed: number;
}

/** One timed pass: a plain parse of the text, the whole reading into records, and the first two stages alone. `parseFirst` alternates the order. */
async function timeAnswer(body: string, centre: LatLng, parseFirst: boolean): Promise<AnswerTimes> {
  let parse = 0;
  let recordsMs = 0;
  let discover = 0;
  let kept = 0;
  const timeParse = () => {
    const t = performance.now();
    const value = JSON.parse(body) as { elements: unknown[] };
    parse = performance.now() - t;
    if (!Array.isArray(value.elements)) throw new Error("no elements");
  };
  const timeRecords = async () => {
    const t = performance.now();
    const { list, discovered } = await records(body, centre);
    recordsMs = performance.now() - t;
    discover = discovered;
    kept = list.length;
  };
  if (parseFirst) {
    timeParse();
    await timeRecords();
  } else {
    await timeRecords();
    timeParse();
  }
  const t0 = performance.now();
  const verdict = judgeAnswer(answer(body));
  const t1 = performance.now();
  if (verdict.kind !== "ok") throw new Error(`answer judged ${verdict.kind}`);
  const reading = readMapObjects(verdict.value, new Set(ALL_CATEGORIES), "GB", clock.now(), { centre, limit: BUSINESS_LIMIT });
  const t2 = performance.now();
  return { parse, records: recordsMs, discover, judge: t1 - t0, read: t2 - t1, kept, listings: reading.listings.length, closed: reading.closed.length };
}

/** Installed by the benchmark before the page loads (installDesktopHost). */
function desktopHost(): DesktopHostInPage & InjectedHost {
  return (globalThis as unknown as { __desktopHost: DesktopHostInPage & InjectedHost }).__desktopHost;
}

export interface EngineRun {
  wall: number;
  /** Of `wall`, time with a map request out (the fake's work and the transfer). */
  wire: number;
  /** The longest main-thread task of the run, 0 when none passed 50 ms. */
  longest: number;
  /** Every task over 50 ms: milliseconds after the start + duration. */
  tasks: string;
  found: number;
  status: string;
}

/** A whole scan of every category through the engine alone, the workspace held in memory, the checker answering at once. */
async function engineScan(place: Place, radiusKm: number): Promise<EngineRun> {
  let doc: WorkspaceDoc = freezeNew({ ...emptyDocument("ws_bench", "Bench", "en"), members: [{ id: "me", name: "Ann Lee" }] });
  let id = "";
  let finished = () => {};
  const done = new Promise<void>((ok) => (finished = ok));
  const host = desktopHost();
  const engine = new ScanEngine({
    clock, host, base: "", window: new RateWindow(clock), lang: () => "en", log: (m) => console.warn(m),
    doc: () => doc,
    change: (update) => {
      doc = freezeNew(update(doc));
      if (id && scanById(doc, id)?.status !== "running") finished();
    },
    call: { fetch: globalThis.fetch.bind(globalThis), online: () => true },
    gateway: (request, signal) => gatewayFetch(request, signal, { host, clock, fetch: globalThis.fetch.bind(globalThis), online: () => true }),
  });
  host.wire.length = 0;
  const tasks: Array<[number, number]> = [];
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) tasks.push([e.startTime, e.duration]);
  });
  observer.observe({ type: "longtask", buffered: false });
  const started = performance.now();
  id = engine.start({ place, radiusKm, unit: "km", categories: ALL_CATEGORIES, provider: "osm" });
  await done;
  const wall = performance.now() - started;
  // Long tasks are reported after they end; give the last one a moment to arrive.
  await new Promise((r) => setTimeout(r, 50));
  observer.disconnect();
  const wire = host.wire.reduce((sum, [from, to]) => sum + (to - from), 0);
  const scan = scanById(doc, id)!;
  const longest = Math.max(0, ...tasks.map(([, d]) => d));
  return { wall, wire, longest, tasks: tasks.map(([at, d]) => `${(at - started).toFixed(0)}+${d.toFixed(0)}`).join(" "), found: businessesOfScan(doc, scan).length, status: scan.status };
}

const bench = { timeAnswer, engineScan };
export type OsmBench = typeof bench;
(globalThis as unknown as { __osmBench: OsmBench }).__osmBench = bench;
