import { beforeEach, describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse, SiteAudit } from "../../src/bridge/contract.ts";
import { lang } from "../../src/i18n/i18n.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";
import { archiveGate, pagespeedGate } from "../../src/audit/checks/gate.ts";
import type { PageAnalysis } from "../../src/audit/site/page-analysis.ts";
import { Auditor, type AuditWorkspace } from "../../src/audit/runner/runner.ts";
import { capped, withBatch, withDiagnosis, withUrlAudit } from "../../src/audit/runner/tables.ts";
import { diagnosis } from "../../src/audit/findings/index.ts";
import { BATCHES_KEPT, DIAGNOSES_KEPT, HISTORY_KEPT, URL_AUDITS_KEPT, type CheckName, type Diagnosis } from "../../src/audit/types.ts";
import { auditFor, defaultScoring, factScore, type ScoredBusiness } from "../../src/scoring/index.ts";

// The audit runner on a fake host, fake tool services and a fake clock.

beforeEach(() => {
  lang.value = "en";
});

const START = Date.UTC(2026, 5, 15, 12);
const MINUTE = 60_000;

// ---- Fake tool services --------------------------------------------------------------

const report = JSON.stringify({
  lighthouseResult: {
    finalUrl: "https://harbour.test/",
    categories: { performance: { score: 0.42, auditRefs: [] }, seo: { score: 0.9 }, accessibility: { score: 0.8 }, "best-practices": { score: 1 } },
    audits: {
      "largest-contentful-paint": { numericValue: 6100, displayValue: "6.1 s" }, "total-blocking-time": { numericValue: 900 },
      "cumulative-layout-shift": { numericValue: 0.02 }, "final-screenshot": { details: { data: "data:image/jpeg;base64,AAAA" } },
    },
    runWarnings: ["slow host"],
  },
});

const answers: Record<string, (r: GatewayRequest) => Partial<GatewayResponse>> = {
  pagespeed: () => ({ status: 200, body: report }),
  dns: (r) => ({ status: 200, body: JSON.stringify(r.params?.type === "MX" ? { Status: 0, Answer: [{ type: 15, data: "10 aspmx.l.google.com." }] } : { Status: 0, Answer: [] }) }),
  wayback: () => ({ status: 200, body: JSON.stringify([["timestamp", "digest"], ["20150301000000", "a"], ["20190101000000", "b"]]) }),
  "wayback-available": () => ({ status: 200, body: "{}" }),
};

class FakeTools {
  readonly asked: GatewayRequest[] = [];
  inFlight = 0;
  aborted = 0;
  /** Services that never answer until their request is aborted. */
  readonly hang = new Set<string>();
  readonly fail = new Map<string, string>();

  readonly fetch = (request: GatewayRequest, signal: AbortSignal): Promise<GatewayResponse> => {
    this.asked.push(request);
    const base = { status: 0, body: "", retryAfter: 0, host: "fake" };
    const error = this.fail.get(request.service);
    if (error) return Promise.resolve({ ...base, error });
    if (!this.hang.has(request.service)) return Promise.resolve({ ...base, ...answers[request.service]!(request) });
    this.inFlight++;
    return new Promise((resolve) => {
      signal.addEventListener("abort", () => {
        this.inFlight--;
        this.aborted++;
        resolve({ ...base, error: "aborted" });
      }, { once: true });
    });
  };

  count(service: string): number {
    return this.asked.filter((r) => r.service === service).length;
  }
}

// ---- Fake checker and workspace -----------------------------------------------------

function homeAudit(): SiteAudit {
  return {
    checkedAt: START, responseMs: 300, bytes: 900, certValid: true,
    security: { hsts: false, hstsMaxAge: 0, csp: false, frameOptions: false, noSniff: false, referrerPolicy: false, xRobotsTag: "", httpRedirect: "https" },
    robots: { status: 200, found: true, blocksHome: false, sitemaps: [] },
    sitemap: { url: "https://harbour.test/sitemap.xml", status: 200, found: true, index: false, urls: 4, truncated: false },
    source: {
      url: "https://harbour.test/", finalUrl: "https://harbour.test/", ok: true, status: 200, https: true, headers: {}, cookies: [],
      html: '<meta name="viewport" content="width=device-width"><script src="/wp-includes/js/jquery/jquery.min.js?ver=1.12.4"></script>', truncated: false, css: [],
    },
  };
}

const ANALYSIS: PageAnalysis = {
  title: "Harbour Dental | Family dentist", description: "Family dentistry on the harbour front in Portmouth, open six days a week.", h1: 1, h1Text: "Harbour",
  canonical: null, noindex: false, lang: "en", viewport: true, ogTitle: true, ogImage: true, schema: ["Dentist"], localSchema: true, images: 2, imagesNoAlt: 0,
  mixedActive: 0, mixedPassive: 0, tel: false, email: true, booking: [], bookingUrl: null, ordering: [], orderingUrl: null, map: true,
  social: ["facebook"], socialUrls: ["https://facebook.com/h"], form: true, formVia: null, phones: [], addresses: [], generator: "WordPress 5.8", copyrightYear: 2026,
};

function business(id: string, fields: Record<string, unknown> = {}) {
  return { id, name: `Biz ${id}`, category: "dentist", source: "google", website: "harbour.test", phone: "+1 555 201 3344", address: "1 Quay St", hours: "", rating: 4.5, reviewCount: 40, ...fields };
}

class FakeWorkspace implements AuditWorkspace {
  changes = 0;
  wsId = "w1";
  current: WorkspaceDoc;

  constructor(businesses: Array<ReturnType<typeof business>>) {
    const doc = emptyDocument("w1", "Test", "en");
    doc.businesses = Object.fromEntries(businesses.map((b) => [b.id, b]));
    doc.businessOrder = businesses.map((b) => b.id);
    // Frozen like the store's: a change made in place would throw.
    this.current = freezeNew(doc);
  }

  id(): string {
    return this.wsId;
  }

  doc(): WorkspaceDoc {
    return this.current;
  }

  change(update: (doc: WorkspaceDoc) => WorkspaceDoc): void {
    const next = update(this.current);
    if (next === this.current) return;
    this.changes++;
    this.current = freezeNew(next);
  }
}

interface Rig {
  clock: FakeClock;
  tools: FakeTools;
  ws: FakeWorkspace;
  auditor: Auditor;
  siteAudits: number;
  siteAnswer: () => Promise<SiteAudit | null>;
}

function rig(businesses = [business("b1")]): Rig {
  const clock = new FakeClock(START);
  const tools = new FakeTools();
  const ws = new FakeWorkspace(businesses);
  const r = { clock, tools, ws, siteAudits: 0, siteAnswer: async () => homeAudit() } as Rig;
  r.auditor = new Auditor({
    workspace: ws,
    host: {
      SiteAudit: () => {
        r.siteAudits++;
        return r.siteAnswer();
      },
      SitePage: async (url) => ({ url, finalUrl: url, ok: false, status: 404, html: "", truncated: false, error: "http" }),
    },
    fetch: tools.fetch,
    gates: { pagespeed: pagespeedGate(clock), archive: archiveGate(clock) },
    clock,
    lang: () => "en",
    pagespeedKey: async () => null,
    analyse: () => ANALYSIS,
  });
  return r;
}

/** Runs the audit while time passes, as long as the longest limit needs. */
async function settle<T>(r: Rig, work: Promise<T>, ms = 0): Promise<T> {
  await r.clock.advance(ms);
  return work;
}

const diagnosesOf = (r: Rig) => (r.ws.doc().diagnoses ?? {}) as Record<string, Diagnosis>;

describe("auditing a business", () => {
  test("files the diagnosis with the stored fields only, new site facts, and scoring reads it", async () => {
    const r = rig();
    const before = r.ws.doc().businesses.b1!;
    const d = await settle(r, r.auditor.auditBusiness("b1"));
    expect(d).not.toBeNull();
    const stored = diagnosesOf(r).b1!;
    expect(stored).toBe(d);
    expect(Object.fromEntries(Object.entries(stored.checks).map(([k, v]) => [k, v!.status]))).toEqual(
      { speed: "done", desktop: "done", email: "done", tech: "done", site: "done", history: "done" });
    expect(Object.keys(stored.checks.speed!.data!).sort()).toEqual(
      ["accessibility", "audits", "bestPractices", "cls", "field", "finalUrl", "fixes", "lcp", "lcpMs", "performance", "seo", "tbtMs"]);
    expect(stored.checks.history!.data).toEqual({ first: Date.UTC(2015, 2, 1), lastChange: Date.UTC(2019, 0, 1), capped: false, changes: 2 });
    expect(Object.keys(stored.checks.tech!.data!)).not.toContain("technologies");
    expect(stored.checks.tech!.data!.flags).toContainEqual({ kind: "old_jquery", version: "1.12.4" });
    expect(stored.findings.map((f) => f.id)).toContain("slow_mobile");
    // A new business object with the audit's facts; the old one untouched.
    const after = r.ws.doc().businesses.b1!;
    expect(after).not.toBe(before);
    expect(after.site).toMatchObject({ ok: true, title: "Harbour Dental | Family dentist", generator: "WordPress 5.8", checkedAt: START });
    expect(before.site).toBeUndefined();
    // Scoring takes the audit, and the score moves.
    const scored = after as unknown as ScoredBusiness;
    const audit = auditFor(r.ws.doc(), scored);
    expect(audit).toBe(stored);
    const withAudit = factScore(scored, { now: r.clock.now(), audit, weights: defaultScoring.weights });
    const without = factScore(scored, { now: r.clock.now(), audit: null, weights: defaultScoring.weights });
    expect(withAudit.audited).toBe(true);
    expect(withAudit.score).not.toBe(without.score);
    expect([...withAudit.used].some((s) => s.from === "audit")).toBe(true);
  });

  test("a second request joins the running audit", async () => {
    const r = rig();
    const first = r.auditor.auditBusiness("b1");
    const second = r.auditor.auditBusiness("b1");
    expect(r.auditor.liveView("b1")).toMatchObject({ businessId: "b1", total: 6, mode: "interactive" });
    const [a, b] = await settle(r, Promise.all([first, second]));
    expect(a).toBe(b);
    expect(r.tools.count("pagespeed")).toBe(2);
    expect(r.siteAudits).toBe(1);
    expect(r.auditor.liveView("b1")).toBeNull();
  });

  test("each check is reported as soon as it is known", async () => {
    const r = rig();
    r.tools.hang.add("pagespeed");
    const work = r.auditor.auditBusiness("b1", { desktop: false });
    await r.clock.advance(1000);
    const view = r.auditor.liveView("b1")!;
    expect(view.total).toBe(5);
    expect(Object.keys(view.checks).sort()).toEqual(["email", "history", "site", "tech"]);
    await settle(r, work, 95_000);
  });

  test.each<[string, number, boolean, number]>([
    ["recent results are reused", 10 * MINUTE, false, 0],
    ["results 31 minutes old are not", 31 * MINUTE, false, 2],
    ["fresh asks again", 10 * MINUTE, true, 2],
  ])("%s", async (_name, age, fresh, runs) => {
    const r = rig();
    await settle(r, r.auditor.auditBusiness("b1"));
    r.tools.asked.length = 0;
    await r.clock.advance(age);
    await settle(r, r.auditor.auditBusiness("b1", { fresh }));
    expect(r.tools.count("pagespeed")).toBe(runs);
  });

  test.each<[CheckName, string, "interactive" | "batch", number]>([
    ["speed", "pagespeed", "interactive", 95_000],
    ["speed", "pagespeed", "batch", 900_000],
    ["history", "wayback", "interactive", 60_000],
    ["history", "wayback", "batch", 360_000],
    ["email", "dns", "interactive", 30_000],
  ])("%s times out after its limit in %s mode and its request is aborted", async (check, service, mode, limit) => {
    const r = rig();
    r.tools.hang.add(service);
    const work = r.auditor.auditBusiness("b1", { mode, desktop: false });
    await r.clock.advance(limit - 1);
    expect(r.auditor.liveView("b1")!.checks[check]).toBeUndefined();
    const d = await settle(r, work, 1);
    expect(d!.checks[check]).toMatchObject({ status: "timeout", ms: limit });
    expect(r.tools.inFlight).toBe(0);
    expect(d!.checks.site!.status).toBe("done");
  });

  test("a failure keeps its reason word; a refused site keeps its status", async () => {
    const r = rig();
    r.tools.fail.set("dns", "offline");
    r.siteAnswer = async () => ({ ...homeAudit(), source: { ...homeAudit().source, ok: false, error: "http", status: 403, html: "" } });
    const d = await settle(r, r.auditor.auditBusiness("b1"));
    expect(d!.checks.email).toMatchObject({ status: "failed", reason: "offline" });
    expect(d!.checks.site).toMatchObject({ status: "failed", reason: "http", httpStatus: 403 });
    expect(d!.checks.tech).toMatchObject({ status: "failed", reason: "http" });
    // A site that answered is still described by what it answered.
    expect(r.ws.doc().businesses.b1!.site).toMatchObject({ ok: false, error: "http", status: 403 });
  });

  test.each(["timeout", "network", "blocked"])("a home page unreached by %s leaves the business's facts alone", async (word) => {
    const old = { checkedAt: 1, ok: true, title: "Old" };
    const r = rig([business("b1", { site: old })]);
    r.siteAnswer = async () => ({ ...homeAudit(), source: { ...homeAudit().source, ok: false, error: word, status: 0, html: "" } });
    await settle(r, r.auditor.auditBusiness("b1"));
    expect(r.ws.doc().businesses.b1!.site).toBe(old);
  });

  test("stopping stores nothing and aborts every request", async () => {
    const r = rig();
    r.tools.hang.add("pagespeed").add("wayback").add("dns");
    const work = r.auditor.auditBusiness("b1");
    await r.clock.advance(1000);
    expect(r.tools.inFlight).toBeGreaterThan(0);
    r.auditor.stopAudit("b1");
    expect(await settle(r, work)).toBeNull();
    expect(r.tools.inFlight).toBe(0);
    expect(r.ws.changes).toBe(0);
    expect(r.auditor.liveView("b1")).toBeNull();
  });

  test.each<[string, (r: Rig) => void]>([
    ["the business's website changed", (r) => r.ws.change((doc) => ({ ...doc, businesses: { ...doc.businesses, b1: { ...doc.businesses.b1!, website: "harbour-law.test" } } }))],
    ["the business's source changed", (r) => r.ws.change((doc) => ({ ...doc, businesses: { ...doc.businesses, b1: { ...doc.businesses.b1!, source: "import" } } }))],
    ["the business is gone", (r) => r.ws.change((doc) => ({ ...doc, businesses: {} }))],
    ["another workspace is open", (r) => void (r.ws.wsId = "w2")],
  ])("an audit is discarded when %s meanwhile", async (_name, move) => {
    const r = rig();
    r.tools.hang.add("pagespeed");
    const work = r.auditor.auditBusiness("b1", { desktop: false });
    await r.clock.advance(1000);
    move(r);
    expect(await settle(r, work, 95_000)).toBeNull();
    expect(r.ws.doc().diagnoses).toBeUndefined();
  });

  test.each<[string, Record<string, unknown>, string, string | undefined]>([
    ["no website", { website: null }, "skipped", "no_website"],
    ["a website that isn't an address", { website: "not a site" }, "failed", "invalid_url"],
  ])("%s: the network checks say so without running", async (_name, fields, status, reason) => {
    const r = rig([business("b1", fields)]);
    const d = await r.auditor.auditBusiness("b1");
    for (const name of ["speed", "email", "tech", "history"] as const) expect(d!.checks[name]).toMatchObject({ status, reason });
    expect(r.tools.asked).toEqual([]);
    expect(diagnosesOf(r).b1).toBe(d);
  });

  test("a sample business gets its made-up audit without any request", async () => {
    const r = rig([business("s1", { source: undefined })]);
    const d = await r.auditor.auditBusiness("s1");
    expect(d!.sample).toBe(true);
    expect(r.tools.asked).toEqual([]);
    expect(r.siteAudits).toBe(0);
  });

  test("a second full audit files the first one's summary in the history", async () => {
    const r = rig();
    const first = await settle(r, r.auditor.auditBusiness("b1"));
    await r.clock.advance(MINUTE);
    await settle(r, r.auditor.auditBusiness("b1", { fresh: true }));
    const history = (r.ws.doc().diagnosisHistory ?? {}) as Record<string, unknown[]>;
    expect(history.b1).toEqual([{ at: first!.at, score: first!.score, grade: first!.grade, findings: first!.findings.map((f) => ({ id: f.id, severity: f.severity })) }]);
  });
});

describe("auditing a typed address", () => {
  test("files it by domain with the site's name", async () => {
    const r = rig([]);
    const d = await settle(r, r.auditor.auditAddress(" https://www.Harbour.test/ "));
    expect(d).toMatchObject({ businessId: null, siteName: "Harbour Dental", domain: "harbour.test" });
    expect((r.ws.doc().urlAudits ?? {})["harbour.test"]).toBe(d);
    expect(r.ws.doc().diagnoses).toBeUndefined();
  });

  test("joins by domain, and stops by domain", async () => {
    const r = rig([]);
    r.tools.hang.add("pagespeed");
    const a = r.auditor.auditAddress("harbour.test");
    const b = r.auditor.auditAddress("https://harbour.test/");
    expect(r.auditor.liveView("harbour.test")).toMatchObject({ businessId: null });
    r.auditor.stopAudit("harbour.test");
    expect(await settle(r, Promise.all([a, b]))).toEqual([null, null]);
    expect(r.ws.changes).toBe(0);
  });

  test.each(["", "localhost", "ftp://harbour.test/"])("%j fails as invalid and is not filed", async (address) => {
    const r = rig([]);
    const d = await r.auditor.auditAddress(address);
    expect(d!.checks.speed).toMatchObject({ status: "failed", reason: "invalid_url" });
    expect(r.ws.changes).toBe(0);
  });
});

describe("filing a single tool's result", () => {
  const speedData = { performance: 40, seo: 90, accessibility: 80, bestPractices: 100, lcp: "6.1 s", lcpMs: 6100, cls: 0.02, tbtMs: 900, field: null, fixes: [], audits: {}, finalUrl: "https://harbour.test/", screenshot: "data:image/jpeg;base64,AAAA" };

  test("a business without a diagnosis gets a partial one with the other checks not run", () => {
    const r = rig();
    const d = r.auditor.recordToolResult("https://harbour.test", "speed", speedData, START);
    expect(d).toMatchObject({ partial: true, at: START, updatedAt: START });
    expect(d!.checks.email).toEqual({ status: "skipped", reason: "not_run", at: START });
    expect(d!.checks.speed!.data).not.toHaveProperty("screenshot");
    expect(diagnosesOf(r).b1).toBe(d);
  });

  test("a stored diagnosis keeps its checks, its time and its fullness", async () => {
    const r = rig();
    const full = await settle(r, r.auditor.auditBusiness("b1"));
    await r.clock.advance(MINUTE);
    const d = r.auditor.recordToolResult("harbour.test", "speed", { ...speedData, performance: 99 }, r.clock.now(), "b1");
    expect(d).toMatchObject({ partial: false, at: full!.at, updatedAt: r.clock.now() });
    expect(d!.checks.site).toBe(full!.checks.site);
    expect(d!.checks.speed!.data).toMatchObject({ performance: 99 });
  });

  test.each<[string, Array<ReturnType<typeof business>>, string | undefined, string | null]>([
    ["two businesses share the website", [business("b1"), business("b2")], undefined, null],
    ["the given one shares it with another", [business("b1"), business("b2")], "b2", "b2"],
    ["the given one has another website", [business("b1"), business("b2", { website: "other.test" })], "b2", "b1"],
    ["nobody has it", [business("b1", { website: "other.test" })], undefined, null],
  ])("%s", (_name, businesses, given, filed) => {
    const r = rig(businesses);
    const d = r.auditor.recordToolResult("harbour.test", "speed", speedData, START, given);
    expect(d?.businessId ?? null).toBe(filed);
    if (filed === null) expect(r.ws.changes).toBe(0);
  });
});

describe("the tables' limits", () => {
  const doc = () => freezeNew(emptyDocument("w1", "T", "en"));
  const diag = (id: string | null, at: number) => diagnosis({ id }, {}, { at, website: "h.test" });

  test.each<[string, number, (d: WorkspaceDoc, n: number) => WorkspaceDoc, (d: WorkspaceDoc) => unknown[] | Record<string, unknown>]>([
    ["diagnoses", DIAGNOSES_KEPT, (d, n) => withDiagnosis(d, diag(`b${n}`, START + n)), (d) => d.diagnoses ?? {}],
    ["address audits", URL_AUDITS_KEPT, (d, n) => withUrlAudit(d, `d${n}.test`, diag(null, START + n)), (d) => d.urlAudits ?? {}],
    ["batches", BATCHES_KEPT, (d, n) => withBatch(d, { id: `ab${n}` }), (d) => d.auditBatches ?? []],
  ])("%s keep the newest %i", (_name, max, add, read) => {
    let d = doc();
    for (let n = 0; n <= max; n++) d = freezeNew(add(d, n));
    const kept = read(d);
    const keys = Array.isArray(kept) ? kept.map((b) => (b as { id: string }).id) : Object.keys(kept);
    expect(keys).toHaveLength(max);
    expect(keys).not.toContain(Array.isArray(kept) ? "ab0" : Object.keys(read(add(doc(), 0)))[0]);
    // A thousand frozen copies of a growing table: seconds on a busy machine.
  }, 30_000);

  test("the history keeps 8 summaries, newest first", () => {
    let d = doc();
    for (let n = 0; n <= HISTORY_KEPT + 1; n++) d = freezeNew(withDiagnosis(d, diag("b1", START + n)));
    const history = (d.diagnosisHistory as Record<string, Array<{ at: number }>>).b1!;
    expect(history.map((h) => h.at)).toEqual(Array.from({ length: HISTORY_KEPT }, (_, i) => START + HISTORY_KEPT - i));
  });

  test("a partial diagnosis or an older one files no history", () => {
    let d = freezeNew(withDiagnosis(doc(), diag("b1", START)));
    d = freezeNew(withDiagnosis(d, { ...diag("b1", START + 1), partial: true }));
    d = freezeNew(withDiagnosis(d, diag("b1", START + 2)));
    d = freezeNew(withDiagnosis(d, diag("b1", START + 1)));
    expect(d.diagnosisHistory).toBeUndefined();
  });

  test("capping drops by time, never the record just set", () => {
    expect(Object.keys(capped({ a: { at: 5 }, b: { at: 1 }, c: {} }, "d", { at: 0 }, 2))).toEqual(["a", "d"]);
  });
});
