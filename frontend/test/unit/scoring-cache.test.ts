import { describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import {
  auditFor, defaultScoring, factScore, normaliseScoring, sampleFactors, scoringCounters, setThresholds, setWeight, storedScoring, summaryFor,
  webState, type AuditInput, type ScoredBusiness,
} from "../../src/scoring/index.ts";

const NOW = Date.UTC(2026, 5, 15, 9);
const DAY = 86_400_000;

function business(): ScoredBusiness {
  return { id: "g-1", name: "Harbour Dental", category: "dentist", source: "google", website: "harbour.example", hours: "", phone: "1", address: "a", rating: 4.2, reviewCount: 12 };
}

function audit(b: ScoredBusiness, performance = 40): AuditInput {
  return { businessId: b.id, website: b.website, at: NOW - DAY, checks: { speed: { status: "done", at: NOW - DAY, data: { performance } } } };
}

/** How many summaries and fact scores `work` computed afresh. */
function computed(work: () => void): { summaries: number; facts: number } {
  const before = scoringCounters();
  work();
  const after = scoringCounters();
  return { summaries: after.summaries - before.summaries, facts: after.facts - before.facts };
}

describe("score summaries are remembered", () => {
  test.each([
    // [what changes, change, summaries recomputed, fact scores recomputed]
    ["nothing", (s: State) => s, 0, 0],
    ["the time, within the day", (s: State) => ({ ...s, at: s.at + 3_600_000 }), 0, 0],
    ["the time, the next day", (s: State) => ({ ...s, at: s.at + DAY }), 0, 0],
    ["the stored settings object, re-read unchanged", (s: State) => ({ ...s, settings: normaliseScoring(s.stored) }), 0, 0],
    ["another business", (s: State) => ({ ...s, other: { ...s.other, phone: "" } }), 0, 0],
    ["the business", (s: State) => ({ ...s, b: { ...s.b, phone: "" } }), 1, 1],
    ["the thresholds", (s: State) => ({ ...s, settings: setThresholds(s.settings, 70, 30) }), 1, 0],
    ["a weight other than the review ones", (s: State) => ({ ...s, settings: setWeight(s.settings, "seo", 2) }), 1, 0],
    ["the reviews weight", (s: State) => ({ ...s, settings: setWeight(s.settings, "reviews", 2.4) }), 1, 1],
    ["the audit record", (s: State) => ({ ...s, audit: audit(s.b, 90) }), 1, 1],
  ] as const)("changing %s", (_name, change, summaries, facts) => {
    const b = business();
    const stored = storedScoring(defaultScoring);
    const start: State = { b, other: { ...business(), id: "g-2" }, stored, settings: normaliseScoring(stored), audit: audit(b), at: NOW };
    const read = (s: State) => summaryFor(s.b, s.settings, s.audit, s.at);
    read(start);
    read({ ...start, b: start.other });
    const next = change(start);
    expect(computed(() => read(next))).toEqual({ summaries, facts });
    // and asking again changes nothing
    expect(computed(() => read(next))).toEqual({ summaries: 0, facts: 0 });
  });

  test("a stored settings object, frozen as the workspace keeps it, is read safely", () => {
    const stored = Object.freeze({ preset: "balanced", weights: Object.freeze({ ...defaultScoring.weights, seo: "x" }), highAt: "high", mediumAt: Number.NaN });
    const sample = { id: "s", name: "S", factors: { seo: { value: 1 }, website: { value: 1 } } };
    // seo falls back to 1.2: (1.2 + 1) ÷ 8 = 27.5% → 28, below the default medium threshold of 40
    expect(summaryFor(sample, stored)).toEqual({ score: 28, tier: "low", confidence: "high", scored: true });
  });

  test("a recomputed summary has the new values", () => {
    const b = business();
    const s1 = summaryFor(b, defaultScoring, null, NOW);
    const strict = setThresholds(defaultScoring, 95, 90);
    const s2 = summaryFor(b, strict, null, NOW);
    expect(s2.score).toBe(s1.score);
    expect(s2.tier).toBe("low");
    const withAudit = summaryFor(b, strict, audit(b, 10), NOW);
    expect(withAudit.confidence).not.toBe("low");
    expect(withAudit.score).not.toBe(s2.score);
  });
});

describe("fact scores are remembered", () => {
  test.each([
    // [what changes, business source, options, recomputed]
    ["nothing", "google", {}, 0],
    ["the hour", "google", { now: NOW + 3_600_000 }, 0],
    ["the day (UTC)", "google", { now: NOW + DAY }, 1],
    ["the seo weight", "google", { weights: { ...defaultScoring.weights, seo: 3 } }, 0],
    ["the reviews weight", "google", { weights: { ...defaultScoring.weights, reviews: 0.6 } }, 1],
    ["the reputation weight", "google", { weights: { ...defaultScoring.weights, reputation: 2 } }, 1],
    ["the reviews weight of an osm business", "osm", { weights: { ...defaultScoring.weights, reviews: 0.6 } }, 0],
    ["the audit", "google", { audit: "new" }, 1],
  ] as const)("changing %s", (_name, source, options, recomputed) => {
    const b = { ...business(), source };
    const a = audit(b);
    factScore(b, { now: NOW, audit: a, weights: defaultScoring.weights });
    const next = { now: NOW, audit: a, weights: defaultScoring.weights, ...options };
    if (next.audit === "new") next.audit = audit(b, 20);
    expect(computed(() => factScore(b, next as never)).facts).toBe(recomputed);
  });
});

test("lists read the web state from what the summary computed", () => {
  const b = business();
  summaryFor(b, defaultScoring, null, NOW);
  expect(computed(() => expect(webState(b, { now: NOW, weights: defaultScoring.weights })).toBe("unchecked"))).toEqual({ summaries: 0, facts: 0 });
  // the drawer's rows need the detailed score once
  expect(computed(() => factScore(b, { now: NOW, weights: defaultScoring.weights })).facts).toBe(1);
  expect(computed(() => webState(b, { now: NOW, weights: defaultScoring.weights })).facts).toBe(0);
});

test("a change of language rebuilds the sentences, not the numbers", () => {
  const b = business();
  const en = factScore(b, { now: NOW, weights: defaultScoring.weights });
  summaryFor(b, defaultScoring, null, NOW);
  lang.value = "fr";
  try {
    expect(computed(() => summaryFor(b, normaliseScoring({}), null, NOW)).facts).toBe(0);
    const fr = factScore(b, { now: NOW, weights: defaultScoring.weights });
    expect(fr.score).toBe(en.score);
    expect(fr.rows.find((r) => r.id === "hours")!.detail).toBe("Pas d’horaires d’ouverture sur sa fiche");
  } finally {
    lang.value = "en";
  }
});

describe("the audit of a business in the workspace", () => {
  test.each([
    ["its own audit", (b: ScoredBusiness) => ({ [b.id]: audit(b) }), true],
    ["no table", () => undefined, false],
    ["another business's", (b: ScoredBusiness) => ({ [b.id]: { ...audit(b), businessId: "x" } }), false],
    ["of an earlier address", (b: ScoredBusiness) => ({ [b.id]: { ...audit(b), website: "old.example" } }), false],
    ["a sample", (b: ScoredBusiness) => ({ [b.id]: { ...audit(b), sample: true } }), false],
    ["not an object", (b: ScoredBusiness) => ({ [b.id]: "audit" }), false],
  ] as const)("%s", (_name, table, usable) => {
    const b = business();
    expect(auditFor({ diagnoses: table(b) as never }, b) !== null).toBe(usable);
  });
});

describe("factor values of sample businesses", () => {
  const base = {
    category: "dentist", website: "s.example", rating: 4.0, reviewCount: 70, reviewVelocity: 4, x: 0, y: 0,
    seo: { score: 60, inMapPack: false }, web: { mobileSpeed: 40, mobileFriendly: false, https: true, onlineBooking: false },
    profile: { claimed: true, completeness: 50, photos: 4, postedRecently: false }, sentiment: { positiveShare: 0.8, complaints: ["Wait times", "Parking"] },
  };
  test("from raw attributes, by hand", () => {
    const me = { id: "s1", name: "Me", ...base };
    // peers: review counts 100 and 200 → median 150; ratings 4.5 and 4.7 → mean 4.6
    const p1 = { ...base, id: "p1", name: "P1", reviewCount: 100, rating: 4.5, x: 300, y: 400 }; // 500 m away
    const p2 = { ...base, id: "p2", name: "P2", reviewCount: 200, rating: 4.7, x: 3000, y: 0 }; // 3 km away
    const f = sampleFactors(me, [me, p1, p2, { ...p1, id: "other", category: "cafe" }], 0.6);
    expect(f.reviews.value).toBeCloseTo(1 - 70 / (150 * 1.4), 10); // .666667
    expect(f.reviews.detail).toBe("70 reviews · local median 150");
    expect(f.reputation.value).toBeCloseTo((4.6 + 0.25 - 4.0) / 1.2, 10); // .708333
    expect(f.seo.value).toBeCloseTo(0.4 * 0.75 + 0.25, 10); // .55
    expect(f.website.value).toBeCloseTo(0.6 * 0.5 + 0.22 + 0 + 0.2, 10); // .72
    expect(f.profile.value).toBeCloseTo(0.5 * 0.7 + 0.2 + 0.1, 10); // .65
    expect(f.momentum.value).toBeCloseTo(0.6, 10); // 1 − 4/10
    expect(f.sentiment.value).toBeCloseTo(0.2 * 1.5 + 0.24, 10); // .54
    // threats: me = round(100·(.32·(.8/1.7) + .33·(70/308) + .22·.6 + .13·.5)) = round(15.06 + 7.5 + 13.2 + 6.5) = 42
    //          p1 = round(100·(.32·(1.3/1.7) + .33·(100/308) + .132 + .065)) = round(24.47 + 10.71 + 19.7) = 55 → 13 more, within 800 m
    //          p2 is stronger too but 3 km away
    expect(f.pressure.value).toBeCloseTo(1 / 5, 10);
    expect(f.demand.value).toBeCloseTo(0.25 + 0.75 * 0.6, 10); // .7
  });

  test("missing attributes fall back without failing", () => {
    const f = sampleFactors({ id: "s", name: "S", category: "unknown-kind" }, [], Number.NaN);
    expect(f.reputation).toEqual({ value: 0.7, detail: "No rating yet" });
    expect(f.website).toEqual({ value: 1, detail: "No website found" });
    expect(f.profile).toEqual({ value: 1, detail: "Listing unclaimed" });
    for (const v of Object.values(f)) expect(Number.isFinite(v.value)).toBe(true);
  });
});

interface State {
  b: ScoredBusiness;
  other: ScoredBusiness;
  stored: Record<string, unknown>;
  settings: ReturnType<typeof normaliseScoring>;
  audit: AuditInput;
  at: number;
}
