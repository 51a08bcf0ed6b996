import { beforeEach, describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import { confidenceOf } from "../../src/scoring/facts.ts";
import {
  SCORING, choosePreset, compareBusinesses, defaultScoring, explanation, factScore, normaliseScoring, rankBusinesses, scoreBusiness,
  setThresholds, setWeight, summaryFor, type AuditInput, type FactScore, type ScoredBusiness, type ScoreSummary, type Signal,
} from "../../src/scoring/index.ts";

// Expected scores below are worked out from the formulas, not read back from the code:
//   f(x) = 100 · (1 − e^(−x^2.25)), W = web importance · 1.33,
//   effective = strength · value + (1 − strength) · typical.

const NOW = Date.UTC(2026, 5, 15, 12);
const DAY = 86_400_000;

beforeEach(() => {
  lang.value = "en";
});

let seq = 0;
function biz(fields: Partial<ScoredBusiness> & Record<string, unknown>): ScoredBusiness {
  return { id: `b${++seq}`, name: "Harbour Law", category: "law", source: "google", website: null, hours: "Mo-Fr 9-17", phone: "+44 1", address: "1 Quay St", rating: null, reviewCount: null, ...fields };
}

function fact(b: ScoredBusiness, audit: AuditInput | null = null, weights = defaultScoring.weights, now = NOW): FactScore {
  return factScore(b, { now, audit, weights });
}

function sig(f: FactScore, id: string): Signal | undefined {
  return [...f.used, ...f.unchecked].find((s) => s.id === id);
}

const goodSite = {
  checkedAt: NOW - DAY, url: "https://harbour.example", finalUrl: "https://harbour.example/", ok: true, status: 200, https: true, certValid: true,
  responseMs: 1100, bytes: 102400, truncated: false, title: "Harbour Law — solicitors in Portmouth", description: true, viewport: true,
  generator: "", copyrightYear: 2026, booking: [], social: ["facebook"],
};

describe("worked examples", () => {
  test("an osm business with no website and an empty listing", () => {
    // website: strength 0.1, value 0.85, typical 0.58 → effective 0.085 + 0.522 = 0.607
    // d = 0.9·1.33·0.607 + 0.035 + 0.035 + 0.02 = 0.726579 + 0.09 = 0.816579 → f = 46.95 → 47
    // coverage = (1.197·0.1 + 0.09) ÷ (1.197 + 0.09) = 0.2097 ÷ 1.287 = 0.163 → low
    const b = biz({ source: "osm", category: "bakery-shop", hours: "", phone: "", address: "" });
    const f = fact(b);
    expect(sig(f, "website")).toMatchObject({ strength: 0.1, value: 0.85 });
    expect(sig(f, "website")!.effective).toBeCloseTo(0.607, 10);
    expect(f.d).toBeCloseTo(0.816579, 6);
    expect(f.score).toBe(47);
    expect(f.coverage).toBeCloseTo(0.163, 3);
    expect(f.confidence).toBe("low");
    expect(f.state).toBe("none");
    expect(summaryFor(b, defaultScoring, null, NOW)).toEqual({ score: 47, tier: "medium", confidence: "low", scored: true });
  });

  test("a google business without a website, rated 4.5 from 30 reviews", () => {
    // website: 0.9·0.85 + 0.1·0.58 = 0.823 → 1.197·0.823 = 0.985131
    // rating: value 0.1/1.2 = 0.08333, strength 1 − e^−5 = 0.993262 → eff 0.084456 · 0.3 = 0.025337
    // reviews: 1 ÷ (1 + 1.2^1.1) = 1 ÷ 2.22208 = 0.450029 · 0.25 = 0.112507
    // d = 1.122975 → f = 72.70 → 73; coverage = (1.0773 + 0.18 + 0.297979 + 0.25) ÷ 1.927 = 0.9368
    const b = biz({ category: "restaurant-ish", rating: 4.5, reviewCount: 30 });
    const f = fact(b);
    expect(f.d).toBeCloseTo(1.122975, 5);
    expect(f.score).toBe(73);
    expect(f.coverage).toBeCloseTo(0.9368, 4);
    expect(summaryFor(b, defaultScoring, null, NOW)).toEqual({ score: 73, tier: "high", confidence: "high", scored: true });
  });
});

describe("no website", () => {
  test.each([
    // [case, business fields, state, value, strength, detail, score]
    ["social page on the listing", { source: "osm", category: "x", hours: "", phone: "", address: "", osm: { socialPage: "https://www.facebook.com/harbour" } },
      // eff = 0.95·0.75 + 0.05·0.58 = 0.7415; d = 1.197·0.7415 + 0.09 = 0.977576 → f = 61.3
      "social", 0.75, 0.95, "Only a social page is listed (www.facebook.com)", 61],
    ["google social page", { category: "x", google: { socialPage: "https://instagram.com/harbour" } }, "social", 0.75, 0.95, "Only a social page is listed (instagram.com)", null],
    ["social profiles only", { source: "osm", category: "x", hours: "", phone: "", address: "", osm: { links: { instagram: "a", twitter: "b" } } },
      // strength 0.1 + 0.1 (social profiles) = 0.2
      "social", 0.75, 0.2, "No website listed, only social profiles (Instagram, X)", null],
    ["detailed osm listing, dentist", { source: "osm", category: "dentist" },
      // strength 0.1+0.26+0.25+0.18 = 0.79; eff = 0.79·0.85 + 0.21·0.63 = 0.8038; d = 1.33·0.8038 = 1.069054 → f = 68.7
      "none", 0.85, 0.79, "No website listed — the listing is detailed, so it most likely has none", 69],
    ["osm listing with a phone only", { source: "osm", category: "x", hours: "", address: "" },
      // strength 0.1 + 0.26 = 0.36 < 0.45
      "none", 0.85, 0.36, "No website listed — the listing has few details, so a site may just be missing from it", null],
    ["osm listing with phone and an email", { source: "osm", category: "x", hours: "", address: "", osm: { email: "a@b.example" } },
      // 0.1 + 0.26 + 0.1 = 0.46: between the two cut-offs
      "none", 0.85, 0.46, "No website listed", null],
    ["google listing", { category: "x" }, "none", 0.85, 0.9, "No website on its listing", null],
  ] as const)("%s", (_name, fields, state, value, strength, detail, score) => {
    const f = fact(biz(fields as Record<string, unknown>));
    expect(f.state).toBe(state);
    const w = sig(f, "website")!;
    expect(w.value).toBe(value);
    expect(w.strength).toBeCloseTo(strength, 10);
    expect(w.detail).toBe(detail);
    if (score !== null) expect(f.score).toBe(score);
  });
});

describe("reachability verdicts of the homepage check", () => {
  // Category "law" (web 1, not booking: typical 0.58); a full google listing and no review count,
  // so d = 1.33 · need and need = strength · value + (1 − strength) · 0.58.
  test.each([
    // [case, site facts, state, value, strength, detail, score]
    ["dns", { ok: false, error: "dns" }, "down", 1, 1, "The domain doesn’t resolve", 85], // need 1 → d 1.33 → 85.04
    ["refused", { ok: false, error: "refused" }, "down", 0.95, 0.9, "The server refused the connection", 79], // .855+.058=.913 → d 1.21429 → 78.73
    ["401", { ok: false, error: "http", status: 401 }, "down", 0.6, 0.5, "The server answered with error 401", 44], // .3+.29=.59 → d .7847 → 43.98
    ["404", { ok: false, error: "http", status: 404 }, "down", 0.95, 0.9, "The server answered with error 404", 79],
    ["410", { ok: false, error: "http", status: 410 }, "down", 0.95, 0.9, "The server answered with error 410", 79],
    ["503", { ok: false, error: "http", status: 503 }, "down", 0.9, 0.7, "The server answered with error 503", 69], // .63+.174=.804 → d 1.06932 → 68.74
    ["418", { ok: false, error: "http", status: 418 }, "down", 0.85, 0.7, "The server answered with error 418", 65], // .595+.174=.769 → 65.07
    ["http without status", { ok: false, error: "http", status: 0 }, "down", 0.85, 0.7, "The server answered with an error", 65],
    ["tls", { ok: false, error: "tls" }, "down", 0.9, 0.9, "The secure connection failed", 75], // .81+.058=.868 → 74.88
    ["redirects", { ok: false, error: "redirects" }, "down", 0.9, 0.9, "Too many redirects", 75],
    ["not_html", { ok: false, error: "not_html" }, "down", 0.9, 0.9, "The address doesn’t serve a web page", 75],
    ["blocked", { ok: false, error: "blocked" }, "down", 0.9, 0.9, "The address points to a private network", 75],
    ["invalid_url", { ok: false, error: "invalid_url" }, "down", 0.85, 0.9, "The listed address isn’t a valid web address", 71], // .765+.058=.823 → 70.64
    ["timeout", { ok: false, error: "timeout" }, "down", 0.95, 0.4, "No response within 8 seconds · may be temporary", 61], // .38+.348=.728 → 60.54
    ["placeholder", { ok: true, title: "  Coming   soon! " }, "down", 0.95, 0.85, "The homepage is a placeholder page (“Coming soon!”)", 77], // .8075+.087=.8945 → 77.19
    ["403 gives no verdict", { ok: false, error: "http", status: 403 }, "unchecked", null, 0, "", 43], // need .58 → d .7714 → 42.75
    ["429 gives no verdict", { ok: false, error: "http", status: 429 }, "unchecked", null, 0, "", 43],
    ["unknown error gives no verdict", { ok: false, error: "weird" }, "unchecked", null, 0, "", 43],
  ] as const)("%s", (_name, site, state, value, strength, detail, score) => {
    const f = fact(biz({ website: "harbour.example", site: { checkedAt: NOW - DAY, ...site } }));
    expect(f.state).toBe(state);
    expect(f.score).toBe(score);
    if (state === "down") expect(sig(f, "reachable")).toMatchObject({ value, strength, detail, weight: 1.33, typical: 0.58 });
  });

  test("a timed-out check moves the need less than 40% of the way from typical", () => {
    const f = fact(biz({ website: "harbour.example", site: { checkedAt: 1, ok: false, error: "timeout" } }));
    expect((f.d / 1.33 - 0.58) / (0.95 - 0.58)).toBeCloseTo(0.4, 10);
  });

  test("a page title merely containing the words of a placeholder is not one", () => {
    const f = fact(biz({ website: "harbour.example", site: { ...goodSite, title: "Welcome to nginxville bakery" } }));
    expect(f.state).toBe("live");
  });

  test("unchecked: an average website in a booking category, all its web facts pending", () => {
    // need 0.63 → d = 1.33·0.63 = 0.8379 (+0 listing)
    const f = fact(biz({ category: "dentist", website: "smile.example", site: { checkedAt: 1, ok: false, error: "http", status: 403 } }));
    expect(f.state).toBe("unchecked");
    expect(f.d).toBeCloseTo(0.8379, 10);
    expect(f.pending.map((r) => r.id).sort()).toEqual(["booking", "https", "meta", "mobile", "speed"]);
    expect(f.pending.every((r) => r.points === 0)).toBe(true);
    expect(f.rows[0]).toMatchObject({ id: "website", label: "Website not checked yet", detail: "Counted as an average website until it’s checked" });
    expect(f.coverage).toBeCloseTo(0.18 / 1.51, 10); // only the listing is known
  });
});

describe("live website from the homepage check", () => {
  test("a full hand-computed score", () => {
    // https 0 (s1), mobile 0 (s.9 → eff .01), speed: n = 1/(1+2^3.5) = .081210, s.4 → eff .332484,
    // meta 0 (s.85 → eff .045), freshness y=0 (s.75 → eff .0625), stack unknown .12, social 0,
    // email .4, analytics .35, access .3 (unknown: typical).
    // H = .007 + .2327388 + .01125 + .025 + .03 + .088 + .0525 + .021 = .4674888; D = .373426
    // verdict up → need = D; d = 1.33·.373426 = .496657 → f = 18.70 → 19
    // coverage: known weight 2.0925 of 3.41 = .613636; (1.33·.613636 + .18) ÷ 1.51 = .6597 → medium
    const f = fact(biz({ website: "harbour.example", site: goodSite }));
    expect(f.state).toBe("live");
    expect(f.score).toBe(19);
    expect(f.coverage).toBeCloseTo(0.6597, 4);
    expect(f.confidence).toBe("medium");
    expect(sig(f, "speed")!.value).toBeCloseTo(0.08121, 5);
    expect(sig(f, "stack")).toMatchObject({ value: null, detail: "The platform isn’t named on the homepage" });
    expect(f.rows.find((r) => r.id === "reachable")!.points).toBe(0);
    // the web part is shared out by hazard: the points of all rows add up to the unchained score
    const total = [...f.rows, ...f.pending].reduce((a, r) => a + r.points, 0);
    expect(total).toBeCloseTo(f.exact, 8);
  });

  test.each([
    // [case, site changes, signal, value, strength, detail]
    ["invalid certificate", { certValid: false }, "https", 1, 1, "HTTPS certificate isn’t valid"],
    ["no https", { https: false }, "https", 0.9, 1, "Loads without HTTPS"],
    ["no viewport", { viewport: false }, "mobile", 1, 0.9, "No mobile viewport tag — likely not mobile-friendly"],
    // t = 4400: n = 1/(1 + 0.5^3.5) = 1/1.0883883 = .918791; k = 1200 → b = .5; 1 − .081209·.75 = .939093
    ["slow and heavy", { responseMs: 4400, bytes: 1200 * 1024 }, "speed", 0.939093, 0.4, "Loaded in 4.4 s · 1200 KB of HTML"],
    // an invalid certificate: t = 4000·0.55 = 2200 → n = 0.5; truncated → b = 1 → 1 − .5·.5 = .75
    ["fetched twice, truncated", { responseMs: 4000, certValid: false, truncated: true }, "speed", 0.75, 0.4, "Loaded in 4.0 s · 100 KB of HTML"],
    ["no title, no description", { title: "", description: false }, "meta", 1, 0.85, "No page title · No meta description"],
    ["generic title", { title: "Home page" }, "meta", 0.375, 0.85, "Generic page title (“Home page”)"], // (.75 + 0)/2
    ["host as title", { title: "www.harbour.example" }, "meta", 0.375, 0.85, "Generic page title (“www.harbour.example”)"],
    ["wordpress tagline", { title: "Just another WordPress site" }, "meta", 0.375, 0.85, "Generic page title (“Just another WordPress site”)"],
    ["short title", { title: "Harbour" }, "meta", 0.175, 0.85, "Very short page title (“Harbour”)"], // .35/2
    ["long title", { title: "x".repeat(71) }, "meta", 0.15, 0.85, "Page title over 70 characters"], // .3/2
    ["copyright 2020", { copyrightYear: 2020 }, "freshness", 1, 0.75, "Copyright notice says 2020"], // (6−1)/4 → 1
    ["copyright 2024", { copyrightYear: 2024 }, "freshness", 0.25, 0.75, "Copyright notice says 2024"], // (2−1)/4
    ["copyright 1989 is ignored", { copyrightYear: 1989 }, "freshness", null, 0, "No copyright year on the homepage"],
    ["WordPress 4.9", { generator: "WordPress 4.9.8" }, "stack", 1, 0.8, "Runs WordPress 4.9.8, no longer patched"],
    ["WordPress 5.2", { generator: "WordPress 5.2" }, "stack", 0.6, 0.8, "Runs WordPress 5.2, several versions behind"],
    ["WordPress 6.4", { generator: "WordPress 6.4.1" }, "stack", 0, 0.6, "Built with WordPress 6.4.1"],
    ["Joomla 3", { generator: "Joomla! 3.9 - Open Source Content Management" }, "stack", 0.9, 0.8, "Runs Joomla! 3.9, several versions behind"],
    ["Drupal 9", { generator: "Drupal 9 (https://www.drupal.org)" }, "stack", 0.9, 0.8, "Runs Drupal 9, several versions behind"],
    ["TYPO3 11", { generator: "TYPO3 CMS 11.5" }, "stack", 0.8, 0.8, "Runs TYPO3 CMS 11.5, several versions behind"],
    ["FrontPage", { generator: "Microsoft FrontPage 4.0" }, "stack", 1, 0.8, "Runs Microsoft FrontPage, no longer patched"],
    ["Wix", { generator: "Wix.com Website Builder" }, "stack", 0, 0.6, "Built with Wix"],
    ["booking found", { booking: ["Calendly"] }, "booking", 0, 1, "Booking found: Calendly"],
    ["no booking", {}, "booking", 1, 0.8, "No booking widget or link on the homepage"],
    ["no social", { social: [] }, "social", 0.8, 0.6, "No social profiles linked from its homepage"],
  ] as const)("%s", (_name, change, id, value, strength, detail) => {
    const f = fact(biz({ category: "dentist", website: "harbour.example", site: { ...goodSite, ...change } }));
    const s = sig(f, id)!;
    if (value === null) expect(s.value).toBeNull();
    else expect(s.value).toBeCloseTo(value, 5);
    expect(s.strength).toBeCloseTo(strength, 10);
    expect(s.detail).toBe(detail);
  });

  test("booking is not a signal outside booking categories", () => {
    expect(sig(fact(biz({ website: "harbour.example", site: goodSite })), "booking")).toBeUndefined();
  });

  test.each([
    ["gmail.com", 0.9, 0.8, "Uses gmail.com, not an address on its own domain"],
    ["harbour.example", null, 0, "Not checked yet"],
  ])("published email at %s", (domain, value, strength, detail) => {
    const f = fact(biz({ website: "harbour.example", site: goodSite, publishedEmail: { email: `Info@${domain}` } }));
    expect(sig(f, "email")).toMatchObject({ value, strength, detail });
  });
});

describe("listing and review signals", () => {
  test.each([
    // [source, blank field, weight]
    ["google", "hours", 0.08, "No opening hours on its listing"],
    ["google", "phone", 0.08, "No phone number on its listing"],
    ["google", "address", 0.02, "No street address on its listing"],
    ["osm", "hours", 0.035, "No opening hours on its listing"],
    ["osm", "phone", 0.035, "No phone number on its listing"],
    ["osm", "address", 0.02, "No street address on its listing"],
  ] as const)("%s business without %s", (source, field, weight, detail) => {
    const f = fact(biz({ source, [field]: "   " }));
    expect(sig(f, field)).toMatchObject({ value: 1, strength: 1, typical: 0, weight, detail, from: "listing" });
  });

  test.each([
    // [reviewCount, rating, reviews value, reviews detail, rating value, rating strength, rating detail]
    [0, null, 1, "No reviews on its listing yet", null, null, null],
    // (1/25)^1.1 = e^(1.1·ln .04) = e^−3.540764 = .028992 → 1/1.028992 = .971826
    [1, 4.0, 0.971826, "Only 1 review on its listing", 0.5, 0.153518, "Rated 4.0★ on its listing, from only a few reviews"], // 1 − e^(−1/6)
    [25, 4.6, 0.5, "Only 25 reviews on its listing", 0, 0.984496, "Rated 4.6★ on its listing"], // 1 − e^(−25/6) = 1 − .015504
    // 4^1.1 = 4.594793 → 1/5.594793 = .178738
    [100, 3.1, 0.178738, "100 reviews on its listing", 1, 1, "Rated 3.1★ on its listing, below what most customers look for"],
  ] as const)("%s reviews rated %s", (count, rating, rv, rdetail, gv, gs, gdetail) => {
    const f = fact(biz({ reviewCount: count, rating }));
    const reviews = sig(f, "reviews")!;
    expect(reviews.value).toBeCloseTo(rv, 5);
    expect(reviews).toMatchObject({ strength: 1, typical: 0, weight: 0.25, detail: rdetail });
    const r = sig(f, "rating");
    if (gv === null) expect(r).toBeUndefined();
    else {
      expect(r!.value).toBeCloseTo(gv, 10);
      expect(r!.strength).toBeCloseTo(gs!, 5);
      expect(r).toMatchObject({ typical: 0.25, weight: 0.3, detail: gdetail });
    }
  });

  test("no review signals without a count, or for osm businesses", () => {
    expect(sig(fact(biz({ reviewCount: null, rating: 4.2 })), "reviews")).toBeUndefined();
    expect(sig(fact(biz({ reviewCount: null, rating: 4.2 })), "rating")).toBeUndefined();
    expect(sig(fact(biz({ source: "osm", reviewCount: 3, rating: 3 })), "reviews")).toBeUndefined();
  });

  test.each([
    // [reviews weight, reputation weight, reviews signal weight, rating signal weight]
    [2.4, 0, 0.5, 0], // 2.4/1.2 = 2; 0/1 = 0
    [6, 3, 0.75, 0.9], // 6/1.2 = 5 → clamped to 3
    [Number.NaN, Number.POSITIVE_INFINITY, 0.25, 0.3], // not finite → 1
  ])("review multipliers from weights reviews %s, reputation %s", (reviews, reputation, wr, wg) => {
    const weights = { ...defaultScoring.weights, reviews, reputation };
    const f = fact(biz({ reviewCount: 10, rating: 4 }), null, weights);
    expect(sig(f, "reviews")!.weight).toBeCloseTo(wr, 10);
    expect(sig(f, "rating")!.weight).toBeCloseTo(wg, 10);
  });
});

describe("chains", () => {
  test.each([
    // d = .816579 (the osm worked example); d′ = d·.55 = .449118 → 15.22; d·.75 = .612434 → 28.24
    ["Costa", "Costa Coffee Quay St", 15, "Part of a chain", "Costa: head office usually runs the website and listings of its locations"],
    ["The Café & Bar", "  cafe and BAR!", 28, "Brand on its listing", "The Café & Bar may have several locations sharing one website"],
  ])("brand %s, name %s", (brand, name, score, label, detail) => {
    const f = fact(biz({ source: "osm", category: "x", name, hours: "", phone: "", address: "", osm: { brand } }));
    expect(f.score).toBe(score);
    expect(f.chain).toMatchObject({ label, detail });
    expect(f.chain!.points).toBeCloseTo(f.exact - 46.946207, 5);
    expect(f.facts).toBe(5); // website, hours, phone, address + the chain
  });
});

const NOW_AUDIT = NOW - 2 * DAY;
function fullAudit(b: ScoredBusiness, extra: Record<string, unknown> = {}): AuditInput {
  return {
    businessId: b.id, website: b.website, at: NOW_AUDIT,
    sections: { security: 90, mobile: 80, seo: 70, conversion: 60, accessibility: 85 },
    findings: [{ id: "no_hsts", severity: "low" }, { id: "phone_mismatch", severity: "medium" }, { id: "slow_mobile", severity: "high" }, { id: "mystery", severity: "odd" }],
    checks: {
      site: { status: "done", at: NOW_AUDIT, data: { https: true, security: { certValid: true }, mobile: { viewport: true }, seo: { title: "Smith & Partners Solicitors", description: "Family law" }, conversion: { tel: true, form: false, booking: [], map: true, social: ["instagram"] } } },
      speed: { status: "done", at: NOW_AUDIT, data: { performance: 45, lcpMs: 6500, field: { overall: "SLOW" }, seo: 80, accessibility: 70 } },
      email: { status: "done", at: NOW_AUDIT, data: { mxProblem: null, spfProblem: "missing", dmarcProblem: "missing", points: 1 } },
      tech: { status: "done", at: NOW_AUDIT, data: { via: "tech", https: true, flags: [{ kind: "old_php", version: "5.6" }], analytics: [], builder: null, booking: [] } },
      history: { status: "done", at: NOW_AUDIT, data: { lastChange: NOW - 3 * 365.25 * DAY, capped: false } },
    },
    ...extra,
  };
}

describe("website audit", () => {
  test("a full hand-computed audited score", () => {
    // https .1 (section 90), mobile .2 s.95 (eff .195), speed: p = 40/60, l = 1 → a = .783333, SLOW → .866667,
    // meta .65·.3 = .195, freshness (3 years − 1)/4 = .5, stack 1 (old PHP), conversion .4, social 0,
    // email 1 − 1/4 = .75, analytics 1 s.9 (eff .935), access max(.15, (90−70)/50 = .4) = .4,
    // audit: phone_mismatch .5 + mystery .2 = .7 / 2.5 = .28 (no_hsts belongs to the security section, slow_mobile is covered)
    // H = .06 + .1365 + .606667 + .04875 + .2 + .25 + .12 + 0 + .165 + .14025 + .028 + .0616 = 1.816767
    // D = 1 − e^−1.816767 = .837449; d = 1.33·D = 1.113808 → f = 72.04 → 72
    // coverage: known 3.88 of 3.93 = .987277 → (1.33·.987277 + .18) ÷ 1.51 = .9888 → high
    const b = biz({ website: "smithlaw.example" });
    const audit = fullAudit(b);
    const f = fact(b, audit);
    expect(f.state).toBe("live");
    expect(f.audited).toBe(true);
    const expected: Array<[string, number, number, string]> = [
      ["https", 0.1, 1, "Security 90/100 in the website audit"],
      ["mobile", 0.2, 0.95, "Mobile 80/100 in the website audit"],
      ["speed", 0.866667, 1, "Mobile speed 45/100 · main content after 6.5 s · slow for real visitors"],
      ["meta", 0.195, 1, "Search basics 70/100 in the website audit"],
      ["freshness", 0.5, 1, "Last change the Internet Archive saw: June 2023"],
      ["stack", 1, 1, "Runs PHP 5.6, no longer patched"],
      ["conversion", 0.4, 1, "Missing on its website: a contact form"],
      ["social", 0, 1, "Social profiles: Instagram"],
      ["email", 0.75, 1, "No DMARC: mail may land in spam"],
      ["analytics", 1, 0.9, "No analytics: visits aren’t measured"],
      ["access", 0.4, 1, "Accessibility: 70/100"],
      ["audit", 0.28, 1, "2 other findings in the website audit"],
      ["reachable", 0, 1, "The homepage loads"],
    ];
    for (const [id, value, strength, detail] of expected) {
      const s = sig(f, id)!;
      expect(s.value, id).toBeCloseTo(value, 5);
      expect(s.strength, id).toBe(strength);
      expect(s.detail, id).toBe(detail);
    }
    expect(sig(f, "https")!.label).toBe("Security");
    expect(sig(f, "speed")!.label).toBe("Speed on phones");
    expect(sig(f, "booking")).toBeUndefined();
    expect(f.d).toBeCloseTo(1.113808, 5);
    expect(f.score).toBe(72);
    expect(f.coverage).toBeCloseTo(0.9888, 4);
    expect(f.pending).toEqual([]);
  });

  test("a builder and version from the audit count as current, whatever the version", () => {
    // osm law firm, full listing, audit with only its tech check: no verdict → d₀ = .12.
    // hazards: https 0, mobile .7·.01 = .007, speed .35, meta .075, freshness .1, stack .25·.35 = .0875 (old jQuery;
    // WordPress 5.8 through the generator rule would be .6 → .15 and a score of 46), social .021, email .088,
    // analytics .15·.035 = .00525, access .021, audit 0 → H = .75475; D = 1 − e^−H = .529872
    // need = .95·.12 + .88·D = .580287; d = 1.33·need = .771782 → f = 42.78 → 43
    const b = biz({ source: "osm", website: "harbour.example" });
    const data = { via: "tech", https: true, flags: [{ kind: "old_jquery", version: "1.12.4" }], analytics: ["Google Analytics 4"], builder: "WordPress", version: "5.8" };
    const f = fact(b, { businessId: b.id, website: b.website, at: NOW_AUDIT, checks: { tech: { status: "done", at: NOW_AUDIT, data } } });
    expect(sig(f, "stack")).toMatchObject({ value: 0.35, strength: 1, detail: "Uses jQuery 1.12.4, an old version" });
    expect(f.d).toBeCloseTo(0.771782, 5);
    expect(f.score).toBe(43);
  });

  test.each([
    ["a sample audit", { sample: true }],
    ["another business's audit", { businessId: "other" }],
    ["an audit of an earlier website address", { website: "old-smithlaw.example" }],
    ["an audit without checks", { checks: null }],
  ])("%s is ignored", (_name, change) => {
    const b = biz({ website: "smithlaw.example" });
    const f = fact(b, { ...fullAudit(b), ...change });
    expect(f.audited).toBe(false);
    expect(f.state).toBe("unchecked");
  });

  test.each([
    // [case, audit changes, state, reachable value, strength, detail]
    ["site check done", {}, "live", 0, 1, "The homepage loads"],
    ["only PageSpeed done", { checks: { speed: { status: "done", at: 5, data: { performance: 90 } } } }, "live", 0, 1, "Google PageSpeed loaded the homepage"],
    ["dead domain", { findings: [{ id: "domain_dead", severity: "high" }], checks: { site: { status: "failed", reason: "dns" } } }, "down", 1, 0.95, "The domain doesn’t resolve"],
    ["mail check found no domain", { checks: { email: { status: "failed", reason: "no_domain" } } }, "down", 1, 0.95, "The domain doesn’t resolve"],
    ["site down with a reason", { findings: [{ id: "site_down", severity: "high" }], checks: { site: { status: "failed", reason: "timeout" } } }, "down", 0.95, 0.85, "No response within 8 seconds"],
    ["site down without one", { findings: [{ id: "site_down", severity: "high" }], checks: { tech: { status: "failed" } } }, "down", 0.95, 0.85, "Google couldn’t load the homepage"],
    ["PageSpeed could not load it", { checks: { speed: { status: "failed", reason: "unreachable" } } }, "down", 0.9, 0.5, "Google couldn’t load the homepage"],
  ])("%s", (_name, change, state, value, strength, detail) => {
    const b = biz({ website: "smithlaw.example" });
    const f = fact(b, { ...fullAudit(b), findings: [], ...change });
    expect(f.state).toBe(state);
    expect(sig(f, "reachable")).toMatchObject({ value, strength, detail, from: "audit" });
  });

  test("an audit without a verdict counts a typical chance of being down", () => {
    // all live signals unknown except email (done): D from hazards; need = .95·.12 + .88·D
    const b = biz({ website: "smithlaw.example" });
    const f = fact(b, { businessId: b.id, website: b.website, at: 1, checks: { email: { status: "done", data: { mxProblem: "none", points: 0 } } } });
    expect(f.state).toBe("live");
    const reach = f.pending.find((r) => r.id === "reachable")!;
    // hazards: https .06, mobile .07, speed .35, meta .075, freshness .1, stack .03, social .021, email .22·1, analytics .0525, access .021, audit 0
    const H = 0.06 + 0.07 + 0.35 + 0.075 + 0.1 + 0.03 + 0.021 + 0.22 + 0.0525 + 0.021;
    const need = 0.95 * 0.12 + 0.88 * (1 - Math.exp(-H));
    expect(f.d).toBeCloseTo(1.33 * need, 10);
    // the down share of the web part goes to the pending reachability row
    expect(reach.points).toBeCloseTo((f.exact * 1.33 * 0.95 * 0.12) / f.d, 8);
    expect(sig(f, "email")!.detail).toBe("Can’t receive email");
  });

  test("the newer verdict counts", () => {
    const b = biz({ website: "smithlaw.example", site: { ...goodSite, checkedAt: NOW - DAY } });
    const dead = { findings: [{ id: "domain_dead", severity: "high" }], checks: { email: { status: "failed", reason: "no_domain" } } };
    const older = fact(b, { ...fullAudit(b), at: NOW - 5 * DAY, ...dead });
    expect(older.state).toBe("live");
    const b2 = { ...b };
    const newer = fact(b2, { ...fullAudit(b2), at: NOW, ...dead });
    expect(newer.state).toBe("down");
  });
});

describe("texts", () => {
  test("explanations of the worked examples", () => {
    const osm = biz({ source: "osm", category: "x", hours: "", phone: "", address: "" });
    expect(explanation(osm, defaultScoring.weights, null, NOW)).toBe(
      "It lists no website. Its listing is missing opening hours, a phone number and a street address. Lead with a fast, mobile-friendly website.",
    );
    const r = scoreBusiness(biz({ category: "x", rating: 4.5, reviewCount: 30 }), defaultScoring, null, NOW);
    expect(r.factsText).toBe("Based on 6 facts from its listing · high confidence");
    expect(r.coverageText).toBe("94% of the evidence is known.");
    expect(r.explanation).toBe("It lists no website. Lead with a fast, mobile-friendly website.");
    expect(scoreBusiness(osm, defaultScoring, null, NOW).coverageText).toBe(
      "16% of the evidence is known. Its listing has few details, so a website may simply be missing from it.",
    );
  });

  test.each([
    // [case, business fields, whether every fact is known]
    ["every fact known", { rating: 4.5, reviewCount: 30 }, true],
    // a rating from no reviews has no strength: an unknown fact among the rows
    ["a rating from no reviews", { rating: 4.0, reviewCount: 0 }, false],
  ])("the coverage sentence of an audited business: %s", (_name, fields, allKnown) => {
    const b = biz({ website: "smithlaw.example", ...fields });
    const r = scoreBusiness(b, defaultScoring, fullAudit(b), NOW);
    const typical = " Facts not checked yet count as typical, never as good or bad.";
    expect(r.coverageText).toMatch(/^\d+% of the evidence is known\./);
    expect(r.coverageText!.endsWith(typical)).toBe(!allKnown);
  });

  test("a live site with weak points", () => {
    const b = biz({ category: "dentist", website: "smile.example", hours: "", reviewCount: 3, rating: 4.1, site: { ...goodSite, https: false, viewport: false, copyrightYear: 2019, generator: "WordPress 4.9" } });
    expect(explanation(b, defaultScoring.weights, null, NOW)).toBe(
      "Its website shows no HTTPS, no mobile viewport tag, no online booking, a © 2019 footer and an outdated platform. Its listing is missing opening hours. It has only 3 reviews. Lead with a fast, mobile-friendly website.",
    );
  });

  test("a site that did not load, and one not checked", () => {
    const down = biz({ website: "x.example", site: { checkedAt: 1, ok: false, error: "timeout" } });
    expect(explanation(down, defaultScoring.weights, null, NOW)).toBe("Its website didn’t load when checked: no response within 8 seconds · may be temporary. Lead with a fast, mobile-friendly website.");
    const tls = biz({ website: "x.example", site: { checkedAt: 1, ok: false, error: "tls" } });
    expect(explanation(tls, defaultScoring.weights, null, NOW)).toContain("checked: the secure connection failed.");
    const unchecked = biz({ website: "x.example" });
    expect(explanation(unchecked, defaultScoring.weights, null, NOW)).toBe("Its website hasn’t been checked yet. Run the website audit before you pitch it.");
    expect(scoreBusiness(unchecked, defaultScoring, null, NOW).coverageText).toBe("12% of the evidence is known. The website hasn’t been checked yet, so it counts as an average one.");
  });

  test("a strong business", () => {
    const b = biz({ website: "x.example", reviewCount: 300, rating: 4.8, site: { ...goodSite } });
    expect(explanation(b, defaultScoring.weights, null, NOW)).toBe("Its listing, reviews and website look strong from what Brindlemoor could check.");
    const osm = biz({ source: "osm", website: "x.example", site: { ...goodSite }, osm: { brand: "Harbour Law" } });
    expect(explanation(osm, defaultScoring.weights, null, NOW)).toBe(
      "Its listing and website look complete from what Brindlemoor could check. Ratings and reviews aren’t available here — check them before ranking it. It may share one website with its other locations.",
    );
  });

  test("reviews lead when they weigh most", () => {
    const b = biz({ website: "x.example", reviewCount: 2, rating: 3.2, site: { ...goodSite } });
    expect(explanation(b, defaultScoring.weights, null, NOW)).toBe(
      "It’s rated 3.2★ from only 2 reviews. Lead with a review program: more recent reviews from happy customers.",
    );
  });

  test("imported businesses", () => {
    const plain = biz({ source: "import", website: "" });
    const r = scoreBusiness(plain, defaultScoring, null, NOW);
    expect(r).toMatchObject({ score: 0, tier: "low", confidence: "low", scored: false, rows: [], note: "Not scored: your file has no ratings, reviews or website checks" });
    expect(r.explanation).toBe("Imported from your file, so it isn’t scored yet: ratings, reviews and website checks aren’t in it.");
    expect(explanation(biz({ source: "import", website: "a.example" }), defaultScoring.weights)).toMatch(/Run a website check before you pitch it\.$/);
  });

  test("French", () => {
    lang.value = "fr";
    const r = scoreBusiness(biz({ source: "osm", category: "x", hours: "", phone: "", address: "" }), defaultScoring, null, NOW);
    expect(r.explanation).not.toContain("It lists");
    expect(r.rows[0]!.label).not.toBe("Website");
  });
});

describe("samples", () => {
  const factors = (values: Partial<Record<string, number>>) =>
    Object.fromEntries(["reviews", "reputation", "seo", "website", "profile", "momentum", "sentiment", "pressure", "demand"].map((k) => [k, { value: values[k] ?? 0, detail: "" }]));

  test.each([
    // balanced weights sum to 8.0
    ["one factor", { reviews: 0.5 }, defaultScoring.weights, 8], // 1.2·.5/8 = 7.5% → 8
    ["all at 1", { reviews: 1, reputation: 1, seo: 1, website: 1, profile: 1, momentum: 1, sentiment: 1, pressure: 1, demand: 1 }, defaultScoring.weights, 100],
    ["web preset", { website: 1, demand: 0.5 }, choosePreset(defaultScoring, "web").weights, 41], // web weights sum to 6.6: (2.2 + 1·.5)/6.6 = 40.9%
    ["all weights 0", { website: 1 }, setWeight(defaultScoring, "website", 0).weights, 0],
  ])("%s", (_name, values, weights, score) => {
    const b = { id: "s1", name: "Sample", category: "dentist", factors: factors(values) };
    const allZero = Object.fromEntries(Object.keys(weights).map((k) => [k, 0])) as typeof weights;
    expect(summaryFor(b, { ...defaultScoring, weights: _name === "all weights 0" ? allZero : weights } as never).score).toBe(score);
  });

  test("explanation of a complete sample", () => {
    const b = { id: "s2", name: "Sample", category: "dentist", website: "s.example", reviewCount: 12, seo: { inMapPack: false }, profile: { claimed: false }, factors: factors({ reviews: 0.9, seo: 0.8, website: 0.7, profile: 0.3, demand: 0.7 }) };
    expect(explanation(b, defaultScoring.weights)).toBe(
      "Under-reviewed for its category (12 reviews), it’s missing from the local map pack and its website is slow on mobile. Demand in the area is strong, so improvements should convert quickly. Lead with a fast mobile site and online booking.",
    );
    const calm = { ...b, factors: factors({ reviews: 0.2 }) };
    expect(explanation(calm, defaultScoring.weights)).toBe("Well run and well reviewed. Low priority as a lead, but worth tracking as a competitor benchmark.");
    expect(scoreBusiness(b, defaultScoring).confidence).toBe("high");
  });
});

describe("settings", () => {
  test.each([
    // [high, medium, stored high, stored medium]
    [50, 48, 53, 45], // max(48+5, min(95, 50)); max(5, min(50−5, 48))
    [99, 2, 95, 5],
    [60, 40, 60, 40],
    [20, 30, 35, 15], // max(35, 20); max(5, min(15, 30))
  ])("thresholds %s/%s → %s/%s", (high, medium, h, m) => {
    expect(setThresholds(defaultScoring, high, medium)).toMatchObject({ highAt: h, mediumAt: m });
  });

  test("weights and presets", () => {
    const s = setWeight(defaultScoring, "seo", 7);
    expect(s.preset).toBe("custom");
    expect(s.weights.seo).toBe(3);
    expect(setWeight(s, "seo", -1).weights.seo).toBe(0);
    expect(choosePreset(s, "reputation")).toMatchObject({ preset: "reputation", weights: SCORING.presets.reputation.weights, highAt: 60 });
  });

  test.each([
    ["nothing stored", undefined, defaultScoring],
    ["an empty object", {}, defaultScoring],
    ["garbage", { preset: 7, weights: "heavy", highAt: "x", mediumAt: null }, defaultScoring],
    ["a preset", { preset: "seo", weights: SCORING.presets.seo.weights, highAt: 70, mediumAt: 30 }, { preset: "seo", weights: SCORING.presets.seo.weights, highAt: 70, mediumAt: 30 }],
    ["out of range", { preset: "custom", weights: { ...SCORING.presets.balanced.weights, seo: 9, demand: -2, pressure: Number.NaN }, highAt: 120, mediumAt: -4 },
      { preset: "custom", weights: { ...SCORING.presets.balanced.weights, seo: 3, demand: 0 }, highAt: 95, mediumAt: 5 }],
    ["a preset name with other weights", { preset: "web", weights: { ...SCORING.presets.balanced.weights, seo: 2 } }, { preset: "custom", highAt: 60, mediumAt: 40 }],
  ])("reading %s", (_name, stored, expected) => {
    expect(normaliseScoring(stored)).toMatchObject(expected);
  });

  test("the same stored object reads as the same settings object", () => {
    const stored = { preset: "balanced" };
    expect(normaliseScoring(stored)).toBe(normaliseScoring(stored));
  });
});

describe("ordering", () => {
  const s = (score: number, confidence: ScoreSummary["confidence"], scored = true): ScoreSummary => ({ score, tier: "low", confidence, scored });
  test.each([
    ["scored before imported", { id: "a", name: "Z" }, s(0, "low"), { id: "b", name: "A" }, s(90, "high", false)],
    ["higher score", { id: "a", name: "Z" }, s(50, "low"), { id: "b", name: "A" }, s(49, "high")],
    ["higher confidence", { id: "a", name: "Z", distanceKm: 9 }, s(50, "medium"), { id: "b", name: "A", distanceKm: 1 }, s(50, "low")],
    ["nearer", { id: "a", name: "Z", distanceKm: 1 }, s(50, "low"), { id: "b", name: "A", distanceKm: 2 }, s(50, "low")],
    ["name", { id: "b", name: "Alder" }, s(50, "low"), { id: "a", name: "Birch" }, s(50, "low")],
    ["id", { id: "a", name: "Alder" }, s(50, "low"), { id: "b", name: "Alder" }, s(50, "low")],
  ])("%s", (_name, a, sa, b, sb) => {
    expect(compareBusinesses(a, b, sa, sb)).toBeLessThan(0);
    expect(compareBusinesses(b, a, sb, sa)).toBeGreaterThan(0);
  });

  test("ranking a workspace", () => {
    const imported = { id: "i", name: "Imported", source: "import", rating: 5, reviewCount: 1000 };
    const strong = biz({ website: "x.example", reviewCount: 300, rating: 4.8, site: goodSite });
    const none = biz({ source: "osm", category: "x", hours: "", phone: "", address: "" });
    const sample = { id: "s", name: "Sample", factors: { website: { value: 1 } } };
    expect(rankBusinesses([imported, strong, sample, none], defaultScoring, () => null, NOW).map((b) => b.id)).toEqual([none.id, strong.id, sample.id, "i"]);
  });
});

describe("stored records of any shape", () => {
  const junkSite = [
    "not an object", [], { ok: "yes", title: 7, social: "facebook", booking: {}, responseMs: -5, bytes: "big", copyrightYear: 1e12, generator: ["x"] },
    { ok: true, title: `${"a ".repeat(50_000)}coming soon`, responseMs: Number.NaN, viewport: "no" },
    { ok: false, error: 42, status: "500" },
  ];
  const junkAudit = (b: ScoredBusiness): unknown[] => [
    { businessId: b.id, website: b.website, checks: [], findings: "many", sections: [1, 2] },
    {
      businessId: b.id, website: b.website, at: "now", sections: { security: "90", mobile: Number.NaN, seo: -50, conversion: 500 },
      findings: [null, 7, { id: 3 }, { id: "x", severity: null }],
      checks: {
        tech: { status: "done", data: { via: "tech", flags: [null, "old_php", { kind: "old_php" }], analytics: "GA", booking: [1] } },
        speed: { status: "done", data: { performance: "fast", lcpMs: Number.POSITIVE_INFINITY, field: "SLOW" } },
        email: { status: "done", data: { points: "4" } },
        history: { status: "done", data: { lastChange: 1e20 } },
        site: { status: "done", data: { seo: { title: {}, description: 0 }, conversion: { social: "x", booking: null }, security: 5 } },
      },
    },
  ];
  const shapes: Array<Record<string, unknown>> = [
    { name: 42, category: ["dentist"], hours: 5, phone: {}, address: null, rating: "4.5", reviewCount: "30" },
    { osm: "brand", google: [], publishedEmail: "a@gmail.com", factors: null },
    { source: "osm", osm: { brand: 7, links: ["facebook"], socialPage: {}, email: 3 } },
    { source: "google", rating: 99, reviewCount: -5 },
    { source: "google", rating: Number.NaN, reviewCount: 1e300 },
    { source: undefined, factors: { seo: { value: "1" }, website: "bad", demand: { value: Number.POSITIVE_INFINITY } }, sentiment: { complaints: [null] } },
    { source: "import", website: 7 },
  ];
  test("never throws and always gives a score from 0 to 100", () => {
    for (const shape of shapes) {
      for (const site of [undefined, ...junkSite]) {
        const b = { ...biz({ website: "x.example" }), ...shape, site } as ScoredBusiness;
        for (const audit of [null, ...junkAudit(b)]) {
          const r = scoreBusiness(b, defaultScoring, audit as AuditInput, NOW);
          expect(r.score).toBeGreaterThanOrEqual(0);
          expect(r.score).toBeLessThanOrEqual(100);
          expect(typeof r.explanation).toBe("string");
          for (const row of r.rows) expect(Number.isFinite(row.points)).toBe(true);
        }
      }
    }
  });
});

describe("audit signal paths", () => {
  // One check (or section) at a time on a bare audit, so each row shows one path of the signal.
  const done = (data: Record<string, unknown>) => ({ status: "done", at: NOW_AUDIT, data });
  const tech = (data: Record<string, unknown>) => ({ checks: { tech: done({ via: "tech", ...data }) } });
  test.each([
    // [case, audit fields, signal, value, strength, detail]
    ["email: no MX", { checks: { email: done({ mxProblem: "none", points: 3 }) } }, "email", 1, 1, "Can’t receive email"],
    ["email: +all", { checks: { email: done({ spfProblem: "plus_all", dmarcProblem: "missing", points: 2 }) } }, "email", 0.5, 1, "Anyone can send email as this domain"],
    ["email: no SPF", { checks: { email: done({ spfProblem: "missing", points: 2.5 }) } }, "email", 0.375, 1, "No SPF record"], // 1 − 2.5/4
    ["email: DMARC test mode", { checks: { email: done({ dmarcProblem: "test_mode", points: 3.5 }) } }, "email", 0.125, 1, "DMARC in test mode"],
    ["email: DMARC partial", { checks: { email: done({ dmarcProblem: "partial", points: 3.5 }) } }, "email", 0.125, 1, "DMARC partly enforced"],
    ["email: DMARC monitors", { checks: { email: done({ dmarcProblem: "monitor_only", points: 3.5 }) } }, "email", 0.125, 1, "DMARC only monitors"],
    ["email: fine", { checks: { email: done({ points: 4 }) } }, "email", 0, 1, "Email records look fine (MX, SPF, DMARC)"],
    ["analytics: none", tech({ analytics: [] }), "analytics", 1, 0.9, "No analytics: visits aren’t measured"],
    ["analytics: only UA", tech({ analytics: ["Universal Analytics"] }), "analytics", 0.8, 0.9, "Only old Google Analytics code"],
    ["analytics: UA flag", tech({ analytics: ["Google Analytics"], flags: [{ kind: "universal_analytics" }] }), "analytics", 0.8, 0.9, "Only old Google Analytics code"],
    ["analytics: found", tech({ analytics: ["Plausible", "Google Analytics 4"] }), "analytics", 0, 0.9, "Analytics: Plausible, Google Analytics 4"],
    ["analytics: not from the page source", { checks: { tech: done({ via: "site", analytics: [] }) } }, "analytics", null, 0, "Not checked yet"],
    ["stack: old WordPress flag", tech({ flags: [{ kind: "old_wordpress", version: "5.9" }] }), "stack", 0.75, 1, "Runs WordPress 5.9, several versions behind"],
    ["stack: old jQuery flag", tech({ flags: [{ kind: "old_jquery", version: "1.12.4" }] }), "stack", 0.35, 1, "Uses jQuery 1.12.4, an old version"],
    // the builder the audit names is not run through the generator rule: the flag alone counts
    ["stack: flag and builder", tech({ flags: [{ kind: "old_jquery", version: "1.8" }], builder: "WordPress", version: "4.7" }), "stack", 0.35, 1, "Uses jQuery 1.8, an old version"],
    // without flags and without a generator on the homepage, a named builder counts as current
    ["stack: named builder only", tech({ builder: "WordPress", version: "4.7" }), "stack", 0, 0.7, "Built with WordPress"],
    // copyright flag 2021 → 5 years → y = 1; archive 2 years → h = .25; .3·1 + .7·.25 = .475
    ["freshness: copyright and archive", { checks: { tech: done({ via: "tech", flags: [{ kind: "old_copyright", year: 2021 }] }), history: done({ lastChange: NOW - 2 * 365.25 * DAY }) } }, "freshness", 0.475, 1, "Last change the Internet Archive saw: June 2024"],
    ["freshness: site check found no year", { checks: { site: done({ https: true }) } }, "freshness", null, 0, "No copyright year on the homepage"],
    ["freshness: capped archive", { checks: { tech: done({ via: "tech", flags: [{ kind: "old_copyright", year: 2023 }] }), history: done({ lastChange: NOW - 9 * 365.25 * DAY, capped: true }) } }, "freshness", 0.5, 0.75, "Copyright notice says 2023"],
    ["meta: PageSpeed SEO only", { checks: { speed: done({ seo: 77 }) } }, "meta", 0.4, 1, "Search basics 77/100 in Google PageSpeed"], // (95 − 77)/45
    ["access: PageSpeed only", { checks: { speed: done({ accessibility: 65 }) } }, "access", 0.5, 1, "Accessibility: 65/100"], // (90 − 65)/50
    ["speed: LCP only", { checks: { speed: done({ lcpMs: 4500, lcp: "4.5 s" }) } }, "speed", 0.5, 1, "Main content appears after 4.5 s on a phone (Google PageSpeed)."], // (4500 − 2500)/4000
    // p = (85 − 70)/60 = .25, no LCP → a = .25; FAST .05 → .5·.25 + .5·.05 = .15
    ["speed: score and field data", { checks: { speed: done({ performance: 70, field: { overall: "FAST" } }) } }, "speed", 0.15, 1, "Mobile speed 70/100 · fast for real visitors"],
    ["conversion: nothing missing", { sections: { conversion: 80 }, checks: { site: done({ conversion: { tel: true, form: true, map: true, booking: ["Doctolib"] } }) } }, "conversion", 0.2, 1, "Contact and booking 80/100 in the website audit"],
    ["conversion: booking category", { sections: { conversion: 30 }, checks: { site: done({ conversion: { tel: false, form: true, map: false, booking: [] } }) } }, "conversion", 0.7, 1, "Missing on its website: click-to-call, online booking and a map or directions"],
    ["audit: only mismatches", { findings: [{ id: "phone_mismatch", severity: "medium" }, { id: "address_mismatch", severity: "medium" }] }, "audit", 0.4, 1, "Its website shows a different phone number or address than its listing"],
    // section findings count while their section is not used: no_title medium .5 + cert_invalid high 1 → 1.5/2.5
    ["audit: unused sections' findings", { findings: [{ id: "no_title", severity: "medium" }, { id: "cert_invalid", severity: "high" }, { id: "no_viewport", severity: "high" }] }, "audit", 0.6, 1, "2 other findings in the website audit"],
    ["audit: one finding", { findings: [{ id: "weird", severity: "high" }] }, "audit", 0.4, 1, "1 other finding in the website audit"],
  ] as const)("%s", (_name, fields, id, value, strength, detail) => {
    const b = biz({ category: "dentist", website: "smile.example" });
    const f = fact(b, { businessId: b.id, website: b.website, at: NOW_AUDIT, checks: {}, ...(fields as Record<string, unknown>) });
    const s = sig(f, id)!;
    if (value === null) expect(s.value).toBeNull();
    else expect(s.value).toBeCloseTo(value, 10);
    expect(s.strength).toBeCloseTo(strength, 10);
    expect(s.detail).toBe(detail);
  });

  test("stack: a flag combined by maximum with the homepage's generator", () => {
    const b = biz({ category: "dentist", website: "smile.example", site: { ...goodSite, generator: "WordPress 4.7" } });
    const f = fact(b, { businessId: b.id, website: b.website, at: NOW_AUDIT, ...tech({ flags: [{ kind: "old_jquery", version: "1.8" }] }) });
    expect(sig(f, "stack")).toMatchObject({ value: 1, strength: 1, detail: "Runs WordPress 4.7, no longer patched" });
  });

  test.each([
    [0.75, "high"],
    [0.7499, "medium"],
    [0.4, "medium"],
    [0.3999, "low"],
  ])("coverage %s gives %s confidence", (coverage, expected) => {
    expect(confidenceOf(coverage)).toBe(expected);
  });
});
