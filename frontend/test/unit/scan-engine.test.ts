import { describe, expect, test } from "vitest";
import type { InjectedHost } from "../../src/bridge/contract.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import type { ListedPlace, SearchPage } from "../../src/scan/clean.ts";
import { discover, type PageSearch } from "../../src/scan/discovery.ts";
import { ScanEngine, type ScanEnv } from "../../src/scan/engine.ts";
import { RateWindow, withRetries, type Attempt } from "../../src/scan/rate.ts";
import { businessesOf, marketsOf, scanById, type Place, type ScanRecord, type SiteFacts } from "../../src/scan/records.ts";
import { runSiteChecks } from "../../src/scan/site-checks.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";

const place = (id: string, extra: Partial<ListedPlace> = {}): ListedPlace => ({
  id: `ChIJ${id.padStart(8, "0")}`, name: `Place ${id}`, location: { lat: 50.8 + Number.parseInt(id, 36) / 1e5, lng: -1.09 }, mapsUrl: "m", ...extra,
});
const page = (ids: string[], next?: string, extra: Partial<ListedPlace> = {}): Attempt<SearchPage> => ({ ok: true, value: { places: ids.map((i) => place(i, extra)), ...(next ? { nextPageToken: next } : {}) } });
const failure = (code: string, retryAfter = 0, status = 0): Attempt<SearchPage> => ({ ok: false, code, retryAfter, status });

describe("the rate window and retries", () => {
  test("the 26th call inside a minute waits until the first is 60.05 s old", async () => {
    const clock = new FakeClock();
    const window = new RateWindow(clock);
    const signal = new AbortController().signal;
    const start = clock.now();
    for (let i = 0; i < 25; i++) {
      await window.acquire(signal, () => {});
      await clock.advance(100);
    }
    const announced: Array<number | null> = [];
    let done = false;
    void window.acquire(signal, (u) => announced.push(u)).then(() => (done = true));
    await clock.advance(60_049 - (clock.now() - start));
    expect(done).toBe(false);
    expect(announced[0]).toBe(start + 60_050);
    await clock.advance(1);
    expect(done).toBe(true);
  });

  async function retries(answers: Attempt<SearchPage>[], runFor: number) {
    const clock = new FakeClock();
    const sentAt: number[] = [];
    const start = clock.now();
    let result: Attempt<SearchPage> | null = null;
    void withRetries(
      async () => {
        sentAt.push(clock.now() - start);
        return answers.shift() ?? page(["1"]);
      },
      { window: new RateWindow(clock), clock, signal: new AbortController().signal, announce: () => {}, counted: () => {} },
    ).then((r) => (result = r));
    await clock.advance(runFor);
    return { sentAt, result: result as Attempt<SearchPage> | null };
  }

  test.each([
    ["rate limited with 300 s fails at once", [failure("rate_limited", 300)], [0], "rate_limited"],
    ["rate limited with 30 s waits 30 s, twice at most", [failure("rate_limited", 30), failure("rate_limited", 30), failure("rate_limited", 30)], [0, 30_000, 60_000], "rate_limited"],
    ["rate limited with 2 s waits 5 s", [failure("rate_limited", 2)], [0, 5000], "ok"],
    ["rate limited without a delay waits 60 s", [failure("rate_limited", 0)], [0, 60_000], "ok"],
    ["network is tried once more after 1.5 s", [failure("network"), failure("network")], [0, 1500], "network"],
    ["timeout then success", [failure("timeout")], [0, 1500], "ok"],
    ["busy is not retried", [failure("busy")], [0], "busy"],
  ])("%s", async (_name, answers, times, outcome) => {
    const { sentAt, result } = await retries(answers, 200_000);
    expect(sentAt).toEqual(times);
    expect(result!.ok ? "ok" : (result as { code: string }).code).toBe(outcome);
  });
});

function scripted(pages: Record<string, Array<Attempt<SearchPage>>>): PageSearch & { calls: Array<[string, string | undefined]> } {
  const calls: Array<[string, string | undefined]> = [];
  const fn = (async (category: string, token: string | undefined) => {
    calls.push([category, token]);
    return pages[category]?.shift() ?? page([]);
  }) as unknown as PageSearch & { calls: typeof calls };
  fn.calls = calls;
  return fn;
}

async function runDiscovery(search: PageSearch, categories: string[], limit?: number) {
  const clock = new FakeClock();
  const out = discover({ categories, ...(limit ? { limit } : {}), signal: new AbortController().signal, clock, window: new RateWindow(clock), search, onProgress: () => {} });
  await clock.advance(1000);
  return out;
}

describe("discovery", () => {
  test("a place under restaurant and later cafe ends under cafe; under cafe then restaurant it stays cafe", async () => {
    const result = await runDiscovery(scripted({ restaurant: [page(["1", "2"])], cafe: [page(["1", "2"])] }), ["restaurant", "cafe"]);
    expect([...result.found.values()].map((f) => f.category)).toEqual(["cafe", "cafe"]);
    const other = await runDiscovery(scripted({ cafe: [page(["1"])], restaurant: [page(["1"])] }), ["cafe", "restaurant"]);
    expect([...other.found.values()].map((f) => f.category)).toEqual(["cafe"]);
  });

  test("the limit stops every worker after its current page and marks the scan truncated", async () => {
    const ids = (from: number) => Array.from({ length: 20 }, (_, i) => (from + i).toString(36));
    const search = scripted({ dentist: [page(ids(0), "t1"), page(ids(100), "t2")], cafe: [page(ids(200), "t3"), page(ids(300))], gym: [page(ids(400), "t4")] });
    const result = await runDiscovery(search, ["dentist", "cafe", "gym"], 50);
    expect(result.found.size).toBe(50);
    expect(result.truncated).toBe(true);
    // Pages already asked for are read; nothing is asked once the limit is reached.
    expect(search.calls.map((c) => c[0])).toEqual(["dentist", "cafe", "gym", "dentist", "cafe"]);
  });

  test("closed places count once; a refused page token ends the category quietly; a third page with more is capped", async () => {
    const closed = { status: "closed_permanently" as const };
    const search = scripted({
      dentist: [{ ok: true, value: { places: [place("c1", closed), place("c1", closed), place("a")], nextPageToken: "t" } }, failure("bad_response", 0, 400)],
      cafe: [page(["b"], "x1"), page(["c"], "x2"), page(["d"], "x3")],
    });
    const result = await runDiscovery(search, ["dentist", "cafe"]);
    expect([result.closed, result.found.size, result.error, result.capped, result.returned]).toEqual([1, 4, undefined, ["cafe"], 5]);
  });

  test("a failed first page is the stopping error", async () => {
    const result = await runDiscovery(scripted({ dentist: [failure("busy")] }), ["dentist"]);
    expect(result.error).toEqual({ code: "busy", retryAfter: 0 });
  });
});

describe("website checks", () => {
  const facts = (url: string, error?: string): SiteFacts => ({ url, ok: !error, ...(error ? { error } : {}) }) as SiteFacts;

  async function checks(answers: Array<string | undefined>) {
    const clock = new FakeClock();
    const websites = answers.map((_, i) => `s${i}.example`);
    const applied = new Map<string, SiteFacts>();
    const queue = [...answers];
    let result: { checked: number; skipped: boolean } | null = null;
    void runSiteChecks({
      websites, clock, live: () => true,
      check: async (w) => facts(w, queue.shift()),
      apply: (a) => a.forEach((v, k) => applied.set(k, v)),
    }).then((r) => (result = r));
    await clock.advance(5000);
    return { result: result!, applied };
  }

  test("six network failures in a row stop the checks and drop the held timeouts", async () => {
    const { result, applied } = await checks([undefined, "network", "timeout", "network", "network", "network", "network", undefined, undefined]);
    expect(result.skipped).toBe(true);
    expect([...applied.keys()]).toEqual(["s0.example"]);
  });

  test("a success between failures resets the count and releases the held timeouts", async () => {
    const { result, applied } = await checks(["network", "timeout", "network", "network", "network", undefined, "network", "network"]);
    expect(result).toEqual({ checked: 8, skipped: false });
    expect([...applied.keys()].sort()).toEqual(["s1.example", "s5.example"]);
  });
});

// ---- The whole scan ---------------------------------------------------------------

const PORTMOUTH: Place = { id: "osm:R1001", name: "Portmouth", sub: "Westshire, UK", kind: "city", city: "Portmouth", region: "Westshire", country: "UK", countryCode: "GB", center: { lat: 50.8, lng: -1.09 } };

function harness(search: PageSearch, host: InjectedHost | null = null, base = "") {
  const clock = new FakeClock();
  let doc: WorkspaceDoc = freezeNew({ ...emptyDocument("ws", "W", "en"), members: [{ id: "me", name: "Ann Lee" }] });
  const progress: number[] = [];
  const env: ScanEnv = {
    clock, host, base, window: new RateWindow(clock), lang: () => "en", log: () => {},
    doc: () => doc,
    change: (update) => {
      doc = freezeNew(update(doc));
    },
    call: { fetch: globalThis.fetch, online: () => true },
    ...(base ? {} : { search }),
  };
  const engine = new ScanEngine(env);
  const scan = (id: string) => scanById(doc, id)!;
  return { clock, engine, get doc() { return doc; }, set doc(d: WorkspaceDoc) { doc = d; }, scan, progress };
}

const siteHost = (answer: (w: string) => SiteFacts): InjectedHost => ({ SiteCheck: async (w: string) => answer(w) as never });

describe("a scan", () => {
  test("runs through its phases, checks each website once, completes and records its statistics", async () => {
    const search = scripted({
      dentist: [page(["1", "2"], undefined, { website: "a.example" })],
      cafe: [page(["3"], undefined, { website: "b.example" })],
    });
    const checked: string[] = [];
    const h = harness(search, siteHost((w) => (checked.push(w), { url: "https://" + w, ok: true } as SiteFacts)));
    const id = h.engine.start({ place: PORTMOUTH, radiusKm: 8, unit: "km", categories: ["dentist", "cafe", "nope"], title: "  " });
    let s = h.scan(id);
    expect([s.status, s.phase, s.progress, s.radiusKm, s.title, s.categories]).toEqual(["running", "geocoding", 0.04, 5, "Dentists & Cafés · Portmouth", ["dentist", "cafe"]]);
    expect(h.doc.activity[0]).toMatchObject({ kind: "scan_started", text: "Ann started a real scan: Dentists & Cafés · Portmouth" });
    await h.clock.advance(2000);
    s = h.scan(id);
    expect([s.status, s.phase, s.progress, s.found, s.analyzed, s.osm.toCheck, s.osm.checked, s.osm.attempts, s.newSinceSeen]).toEqual(["completed", "done", 1, 3, 3, 2, 2, 2, 3]);
    expect(checked.sort()).toEqual(["a.example", "b.example"]);
    expect(businessesOf(h.doc).filter((b) => b.site).length).toBe(3);
    expect(h.doc.stats.at(-1)).toMatchObject({ scans: 1, discovered: 3 });
    expect(h.doc.activity[0]).toMatchObject({ kind: "scan_completed", text: "Real scan finished: Dentists & Cafés · Portmouth (3 businesses)" });
    expect(s.summary).toMatch(/^Found 3 businesses within 5 km of Portmouth\./);
  });

  test("progress during discovery uses the share of the check phase, or of the whole without checks", async () => {
    for (const [host, expected] of [[siteHost(() => ({ url: "", ok: true }) as SiteFacts), 0.08 + 0.37 / 2], [null, 0.08 + 0.82 / 2]] as const) {
      let release: () => void = () => {};
      const gate = new Promise<void>((ok) => (release = ok));
      const search: PageSearch = async (category) => {
        if (category === "cafe") await gate;
        return page([category === "cafe" ? "2" : "1"]);
      };
      const h = harness(search, host);
      const id = h.engine.start({ place: PORTMOUTH, radiusKm: 1, unit: "km", categories: ["dentist", "cafe"] });
      await h.clock.advance(500);
      expect(h.scan(id).progress).toBeCloseTo(expected, 6);
      release();
      await h.clock.advance(2000);
    }
  });

  test("a second scan of the same place shares the market and merges its businesses", async () => {
    const h = harness(scripted({ dentist: [page(["1", "2"]), page(["1", "2", "3"])] }));
    const first = h.engine.start({ place: PORTMOUTH, radiusKm: 2, unit: "km", categories: ["dentist"] });
    await h.clock.advance(2000);
    const starred = h.scan(first).businessIds[0]!;
    h.doc = freezeNew({ ...h.doc, businesses: { ...h.doc.businesses, [starred]: { ...h.doc.businesses[starred]!, starred: true, notes: ["called"] } } });
    const second = h.engine.rescan(first);
    await h.clock.advance(2000);
    expect(marketsOf(h.doc)).toHaveLength(1);
    expect(businessesOf(h.doc)).toHaveLength(3);
    expect(h.scan(second).newSinceSeen).toBe(1);
    expect(h.doc.businesses[starred]).toMatchObject({ starred: true, notes: ["called"], scanIds: [first, second] });
  });

  test("a failed first call fails the scan and hides its market until retry", async () => {
    const h = harness(scripted({ dentist: [failure("rate_limited", 300), page(["1"])] }));
    const id = h.engine.start({ place: PORTMOUTH, radiusKm: 2, unit: "km", categories: ["dentist"] });
    await h.clock.advance(1000);
    const s = h.scan(id);
    expect([s.status, s.osm.error, s.osm.attempts, s.osm.retryAfter]).toEqual(["failed", "rate_limited", 1, 300]);
    expect(marketsOf(h.doc)).toHaveLength(0);
    expect(s.osm.heldMarket?.id).toBe(s.marketId);
    expect(h.doc.activity[0]).toMatchObject({ kind: "scan_failed" });
    h.engine.retry(id);
    expect(marketsOf(h.doc).map((m) => m.id)).toEqual([s.marketId]);
    await h.clock.advance(2000);
    expect([h.scan(id).status, h.scan(id).found]).toEqual(["completed", 1]);
  });

  test("stopped before any business came back: its own summary and a hidden market", async () => {
    const h = harness(() => new Promise(() => {}));
    const id = h.engine.start({ place: PORTMOUTH, radiusKm: 2, unit: "km", categories: ["dentist"] });
    await h.clock.advance(500);
    h.engine.stop(id);
    expect([h.scan(id).status, h.scan(id).summary]).toEqual(["completed", "Stopped before any business came back."]);
    expect(marketsOf(h.doc)).toHaveLength(0);
  });

  test("stopped after finding businesses keeps them; late answers of the stopped run write nothing", async () => {
    let late: (a: Attempt<SearchPage>) => void = () => {};
    const search: PageSearch = async (category) => (category === "dentist" ? page(["1"]) : new Promise((ok) => (late = ok)));
    const h = harness(search);
    const id = h.engine.start({ place: PORTMOUTH, radiusKm: 2, unit: "km", categories: ["dentist", "cafe"] });
    await h.clock.advance(500);
    h.engine.stop(id);
    const stopped = h.scan(id);
    expect([stopped.status, stopped.found]).toEqual(["completed", 1]);
    expect(stopped.summary).toMatch(/Stopped early\.$/);
    late(page(["2", "3"]));
    await h.clock.advance(2000);
    expect(h.scan(id)).toBe(stopped);
  });

  test("without a configured backend the scan fails as not configured", async () => {
    const h = harness(scripted({}), null, "");
    const engine = new ScanEngine({ clock: h.clock, host: null, base: "", window: new RateWindow(h.clock), lang: () => "en", log: () => {}, doc: () => h.doc, change: (u) => (h.doc = freezeNew(u(h.doc))), call: { fetch: globalThis.fetch, online: () => true } });
    expect(engine.configured).toBe(false);
    const id = engine.start({ place: PORTMOUTH, radiusKm: 2, unit: "km", categories: ["dentist"] });
    await h.clock.advance(1000);
    expect([h.scan(id).status, h.scan(id).osm.error]).toEqual(["failed", "not_configured"]);
  });

  test("discovery stopped early with businesses adds the stop note", async () => {
    const h = harness(scripted({ dentist: [page(["1"], "t"), failure("busy")] }));
    const id = h.engine.start({ place: PORTMOUTH, radiusKm: 2, unit: "km", categories: ["dentist"] });
    await h.clock.advance(2000);
    expect(h.scan(id).summary).toMatch(/It stopped early: Brindlemoor’s server is busy\. Re-scan later to read the rest\.$/);
  });

  test.each([
    ["Choose at least one category.", { categories: ["nope"], radiusKm: 1 }],
    ["Pick a search radius.", { categories: ["dentist"], radiusKm: 0 }],
    ["Pick a search radius.", { categories: ["dentist"], radiusKm: Number.NaN }],
  ])("refuses to start: %s", (message, input) => {
    const h = harness(scripted({}));
    expect(() => h.engine.start({ place: PORTMOUTH, unit: "km", ...input })).toThrow(message);
  });

  test("a scan left running by a closed program reads interrupted after the next start", () => {
    const h = harness(scripted({}));
    const stale = { id: "sc_1", marketId: "mk_1", source: "osm", status: "running", businessIds: [], osm: { provider: "google", attempts: 2, current: "cafe" } } as unknown as ScanRecord;
    h.doc = freezeNew({ ...h.doc, scans: [stale as never], markets: [{ id: "mk_1", source: "osm", starred: false } as never] });
    h.engine.recover();
    expect(h.scan("sc_1")).toMatchObject({ status: "failed", osm: { error: "interrupted", attempts: 2 } });
    expect(h.scan("sc_1").osm.current).toBeUndefined();
    expect(marketsOf(h.doc)).toHaveLength(0);
  });

  test("a timeout answer does not replace an earlier success for the same address", async () => {
    const search = scripted({ dentist: [page(["1"], undefined, { website: "a.example" })] });
    let answer: SiteFacts = { url: "https://a.example", ok: true } as SiteFacts;
    const h = harness(search, siteHost(() => answer));
    const first = h.engine.start({ place: PORTMOUTH, radiusKm: 2, unit: "km", categories: ["dentist"] });
    await h.clock.advance(2000);
    answer = { url: "https://a.example", ok: false, error: "timeout" } as SiteFacts;
    search.calls.length = 0;
    (search as unknown as { dentist?: unknown }).dentist = undefined;
    const h2search = scripted({ dentist: [page(["1"], undefined, { website: "a.example" })] });
    const engine2 = new ScanEngine({ clock: h.clock, host: siteHost(() => answer), base: "", window: new RateWindow(h.clock), lang: () => "en", log: () => {}, doc: () => h.doc, change: (u) => (h.doc = freezeNew(u(h.doc))), call: { fetch: globalThis.fetch, online: () => true }, search: h2search });
    engine2.start({ place: PORTMOUTH, radiusKm: 2, unit: "km", categories: ["dentist"] });
    await h.clock.advance(2000);
    const id = h.scan(first).businessIds[0]!;
    expect((h.doc.businesses[id] as { site?: SiteFacts }).site).toMatchObject({ ok: true });
  });
});
