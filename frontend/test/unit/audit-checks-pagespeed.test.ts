import { describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse } from "../../src/bridge/contract.ts";
import { scoreBand } from "../../src/audit/checks/bands.ts";
import { CheckFailure } from "../../src/audit/checks/failure.ts";
import { pagespeedGate } from "../../src/audit/checks/gate.ts";
import { pagespeedOutcome } from "../../src/audit/checks/pagespeed-outcome.ts";
import { isPagespeedKey, maskKey, pagespeedParams } from "../../src/audit/checks/pagespeed-params.ts";
import { readPagespeed, speedRecord } from "../../src/audit/checks/pagespeed-read.ts";
import { runPagespeed } from "../../src/audit/checks/pagespeed-run.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";

const KEY = `AIza${"Sy0_-abcdefghijklmnopqrstuvwxyz123".padEnd(35, "9")}`;

type Obj = Record<string, unknown>;

function answer(status: number, body: unknown, extra: Partial<GatewayResponse> = {}): GatewayResponse {
  return { status, body: typeof body === "string" ? body : JSON.stringify(body), retryAfter: 0, host: "pagespeed.test", ...extra };
}

const apiError = (code: number, message: string) => ({ error: { code, message } });

/** A report in the shape Lighthouse writes it: categories with their audit references, and the audits. */
function report(refs: Array<[id: string, group?: string]>, audits: Obj, extra: Obj = {}): Obj {
  return {
    lighthouseResult: {
      finalDisplayedUrl: "https://sound.test/",
      categories: {
        performance: { score: 0.456, auditRefs: refs.map(([id, group]) => ({ id, weight: 0, ...(group ? { group } : {}) })) },
        accessibility: { score: 0.9 },
        "best-practices": { score: 1 },
        seo: { score: null },
      },
      audits,
      runWarnings: ["w1", 2, "w2", "w3", "w4"],
      ...extra,
    },
  };
}

const opp = (score: number | null, overall: number, metrics: Obj = {}, mode = "metricSavings") => ({
  title: `t${overall}`, score, scoreDisplayMode: mode, displayValue: `Est ${overall} ms`,
  details: { type: "opportunity", overallSavingsMs: overall, items: [] }, metricSavings: metrics,
});

const metrics = {
  "first-contentful-paint": { numericValue: 1234.4, displayValue: "1.2 s" },
  "largest-contentful-paint": { numericValue: 4321.6, displayValue: "4.3 s" },
  "total-blocking-time": { numericValue: 250.2, displayValue: "250 ms" },
  "cumulative-layout-shift": { numericValue: 0.12345, displayValue: "0.123" },
  "speed-index": { numericValue: 3000, displayValue: "3.0 s" },
};

describe("outcome words", () => {
  const ok = report([], metrics);
  test.each<[string, GatewayResponse, string | null, Obj?]>([
    ["a report", answer(200, ok), null],
    ["a gateway error keeps its word", answer(0, "", { error: "too_large" }), "too_large"],
    ["429 without a delay waits 60 s", answer(429, ""), "rate_limited", { retryMs: 60_000, daily: false }],
    ["429 with the service's delay", answer(429, apiError(429, "Too many"), { retryAfter: 90 }), "rate_limited", { retryMs: 90_000, daily: false }],
    ["quota per day", answer(429, apiError(429, "Quota exceeded for quota metric 'Queries' and limit 'Queries per day'")), "rate_limited", { daily: true }],
    ["rate limit named in a 403", answer(403, apiError(403, "Rate Limit Exceeded")), "rate_limited", { daily: false }],
    ["no paint", answer(500, apiError(500, "Lighthouse returned error: NO_FCP. The page did not paint")), "no_content", undefined],
    ["page hung", answer(500, apiError(500, "Lighthouse returned error: PAGE_HUNG")), "no_content"],
    ["document request failed", answer(500, apiError(500, "Lighthouse returned error: FAILED_DOCUMENT_REQUEST")), "unreachable"],
    ["name not found", answer(500, apiError(500, "Lighthouse returned error: DNS_FAILURE")), "unreachable"],
    ["browser network error", answer(500, apiError(500, "net::ERR_CONNECTION_REFUSED")), "unreachable"],
    ["runtime error inside a 200 report", answer(200, report([], metrics, { runtimeError: { code: "INSECURE_DOCUMENT_REQUEST", message: "cert" } })), "unreachable"],
    ["runtime NO_ERROR is a report", answer(200, report([], metrics, { runtimeError: { code: "NO_ERROR", message: "" } })), null],
    ["invalid url", answer(400, apiError(400, "INVALID_URL: bad")), "invalid_url"],
    ["another message", answer(500, apiError(500, "Something odd")), "failed"],
    ["a bare 502", answer(502, "<html>bad gateway</html>"), "failed"],
    ["200 without categories", answer(200, { lighthouseResult: { audits: {} } }), "failed"],
    ["200 that is not JSON", answer(200, "{"), "failed"],
  ])("%s", (_name, res, word, detail) => {
    if (word === null) {
      expect(pagespeedOutcome(res).lighthouseResult).toBeTruthy();
      return;
    }
    const thrown = (() => {
      try {
        pagespeedOutcome(res);
      } catch (e) {
        return e;
      }
    })();
    expect(thrown).toBeInstanceOf(CheckFailure);
    expect((thrown as CheckFailure).reason).toBe(word);
    if (detail) expect((thrown as CheckFailure).detail).toMatchObject(detail);
  });
});

describe("reading a report", () => {
  test("scores, lab metrics, warnings, final address", () => {
    const r = readPagespeed(pagespeedOutcome(answer(200, report([], metrics))));
    expect(r).toMatchObject({
      performance: 46, accessibility: 90, bestPractices: 100, seo: null,
      lcp: "4.3 s", lcpMs: 4322, cls: 0.123, tbtMs: 250, finalUrl: "https://sound.test/",
      warnings: ["w1", "w2", "w3"], field: null, screenshot: null,
    });
  });

  const audits = {
    ...metrics,
    "render-blocking-resources": opp(0.5, 300, { FCP: 300, LCP: 900 }),
    "unused-javascript": opp(0, 200),
    "uses-long-cache-ttl": opp(0.5, 0, {}, "informative"),
    "font-display": opp(0.95, 800),
    "layout-shifts": opp(0.2, 0, { CLS: 5000 }),
    "unsized-images": opp(0.1, 200),
    "render-blocking-insight": opp(0.5, 100, { LCP: 600 }),
    "document-latency-insight": opp(0, 100),
    "lcp-breakdown-insight": opp(0.3, 0, {}, "informative"),
  };

  test.each<[string, Array<[string, string?]>, string[]]>([
    [
      "a local report: insights hidden, the classic audits in diagnostics",
      [["first-contentful-paint", "metrics"], ["render-blocking-resources", "diagnostics"], ["unused-javascript", "diagnostics"],
        ["uses-long-cache-ttl", "diagnostics"], ["font-display", "diagnostics"], ["layout-shifts"], ["unsized-images", "diagnostics"],
        ["render-blocking-insight", "hidden"], ["document-latency-insight", "hidden"]],
      // 900 (largest metric saving beats 300 overall); then 200 twice, the lower score first; CLS savings never count.
      ["t300", "t200", "t200", "t0"],
    ],
    [
      "a newer report: the insights only",
      [["largest-contentful-paint", "metrics"], ["render-blocking-resources", "diagnostics"], ["render-blocking-insight", "insights"],
        ["document-latency-insight", "insights"], ["lcp-breakdown-insight", "insights"]],
      ["t100", "t100"],
    ],
  ])("opportunities: %s", (_name, refs, titles) => {
    const r = readPagespeed(pagespeedOutcome(answer(200, report(refs, audits))));
    expect(r.opportunities.map((o) => o.title)).toEqual(titles);
    expect(r.fixes).toEqual(r.opportunities.slice(0, 3));
  });

  test("savings: the larger of overall and the best metric other than layout shift", () => {
    const r = readPagespeed(pagespeedOutcome(answer(200, report([["render-blocking-resources"], ["render-blocking-insight", "hidden"]], audits))));
    expect(r.opportunities).toEqual([{ title: "t300", display: "Est 300 ms", savingsMs: 900 }]);
  });

  test("at most eight opportunities", () => {
    const many = Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`a${i}`, opp(0.1, i * 10)]));
    const r = readPagespeed(pagespeedOutcome(answer(200, report(Object.keys(many).map((id) => [id, "diagnostics"]), { ...metrics, ...many }))));
    expect(r.opportunities.map((o) => o.savingsMs)).toEqual([90, 80, 70, 60, 50, 40, 30, 20]);
  });

  test("selected audits: score, item count and at most five items cut to 200 characters; passing audits keep no items", () => {
    const items = Array.from({ length: 7 }, (_, i) => ({ node: { snippet: i === 0 ? `<img src="${"x".repeat(300)}">` : `<img id="${i}">` } }));
    const r = readPagespeed(pagespeedOutcome(answer(200, report([], {
      ...metrics,
      "image-alt": { score: 0, details: { items } },
      "document-title": { score: 1, details: { items: [{ node: { snippet: "<title>" } }] } },
      "hreflang": { score: null, scoreDisplayMode: "notApplicable" },
      "not-selected": { score: 0 },
    }))));
    const alt = r.audits["image-alt"]!;
    expect(alt.count).toBe(7);
    expect(alt.items).toHaveLength(5);
    expect(alt.items![0]).toHaveLength(200);
    expect(alt.items![0]!.endsWith("…")).toBe(true);
    expect(r.audits["document-title"]).toEqual({ score: 1 });
    expect(r.audits.hreflang).toEqual({ score: null });
    expect(Object.keys(r.audits).sort()).toEqual(["document-title", "hreflang", "image-alt"]);
  });

  test("the final screenshot only when it is an image data address", () => {
    const shot = (data: string) => readPagespeed(pagespeedOutcome(answer(200, report([], { ...metrics, "final-screenshot": { details: { data } } })))).screenshot;
    expect(shot("data:image/jpeg;base64,AAAA")).toBe("data:image/jpeg;base64,AAAA");
    expect(shot("https://canary.test/x.jpg")).toBeNull();
  });
});

describe("real-visitor data", () => {
  const experience = (overall: string, extra: Obj = {}) => ({
    overall_category: overall,
    metrics: {
      LARGEST_CONTENTFUL_PAINT_MS: { percentile: 2100, category: "FAST" },
      INTERACTION_TO_NEXT_PAINT: { percentile: 300, category: "AVERAGE" },
      CUMULATIVE_LAYOUT_SHIFT_SCORE: { percentile: 25, category: "SLOW" },
      FIRST_CONTENTFUL_PAINT_MS: { category: "FAST" },
      EXPERIMENTAL_TIME_TO_FIRST_BYTE: { percentile: 900, category: "NONE" },
    },
    ...extra,
  });
  const read = (extra: Obj) => readPagespeed(pagespeedOutcome(answer(200, { ...report([], metrics), ...extra }))).field;

  test.each<[string, Obj, Obj | null]>([
    ["the page's own", { loadingExperience: experience("AVERAGE"), originLoadingExperience: experience("FAST") },
      { overall: "AVERAGE", scope: "page", lcpMs: 2100, lcp: "FAST", inpMs: 300, inp: "AVERAGE", cls100: 25, cls: "SLOW" }],
    ["an origin fallback in the page slot gives the origin's", { loadingExperience: experience("SLOW", { origin_fallback: true }), originLoadingExperience: experience("FAST") },
      { overall: "FAST", scope: "origin" }],
    ["the origin when the page has none", { originLoadingExperience: experience("SLOW") }, { overall: "SLOW", scope: "origin" }],
    ["none at all", { loadingExperience: { id: "x" } }, null],
    ["an unknown overall category", { loadingExperience: experience("NONE") }, null],
  ])("%s", (_name, extra, expected) => {
    const field = read(extra);
    if (expected === null) expect(field).toBeNull();
    else expect(field).toMatchObject(expected);
    // Metrics without a percentile or with an unknown category are left out.
    if (field) expect(field).not.toHaveProperty("fcp");
    if (field) expect(field).not.toHaveProperty("ttfb");
  });

  test("the stored record keeps only its own fields", () => {
    const r = readPagespeed(pagespeedOutcome(answer(200, { ...report([], metrics), loadingExperience: experience("FAST") })));
    const kept = speedRecord(r);
    expect(Object.keys(kept).sort()).toEqual(
      ["accessibility", "audits", "bestPractices", "cls", "field", "finalUrl", "fixes", "lcp", "lcpMs", "performance", "seo", "tbtMs"],
    );
  });
});

describe("parameters and the key", () => {
  test.each([
    ["en", "en-US"], ["fr", "fr"], ["de", "de"], ["pt", "pt"], ["nl", "en-US"],
  ])("language %s asks for %s", (lang, locale) => {
    expect(pagespeedParams("https://a.test/", "mobile", lang).locale).toBe(locale);
  });

  test("the key is sent only in its shape, and shown masked", () => {
    expect(isPagespeedKey(KEY)).toBe(true);
    expect(isPagespeedKey(`${KEY}x`)).toBe(false);
    expect(isPagespeedKey(`BIza${KEY.slice(4)}`)).toBe(false);
    expect(pagespeedParams("https://a.test/", "desktop", "en", KEY)).toEqual({
      url: "https://a.test/", strategy: "desktop", category: "PERFORMANCE,ACCESSIBILITY,BEST_PRACTICES,SEO", locale: "en-US", key: KEY,
    });
    expect(pagespeedParams("https://a.test/", "mobile", "en", "nope")).not.toHaveProperty("key");
    expect(maskKey(KEY)).toBe(`AIza…${KEY.slice(-4)}`);
  });
});

test.each([
  [null, "none"], [100, "good"], [90, "good"], [89, "average"], [50, "average"], [49, "poor"], [0, "poor"],
] as const)("score %s is %s", (score, band) => {
  expect(scoreBand(score)).toBe(band);
});

describe("a run through the gate", () => {
  function fake(answers: GatewayResponse[]) {
    const seen: GatewayRequest[] = [];
    const fetch = async (r: GatewayRequest) => {
      seen.push(r);
      return answers.shift() ?? answer(200, report([], metrics));
    };
    return { fetch, seen };
  }
  const signal = new AbortController().signal;

  test("interactive: a 429 fails with rate_limited and pauses the gate; the next run is refused with the seconds left", async () => {
    const clock = new FakeClock(0);
    const gate = pagespeedGate(clock);
    const { fetch, seen } = fake([answer(429, "")]);
    const run = { url: "https://a.test/", strategy: "mobile" as const, lang: "en", mode: "interactive" as const, gate, fetch, signal };
    await expect(runPagespeed(run)).rejects.toMatchObject({ reason: "rate_limited", detail: { seconds: 60 } });
    await clock.advance(15_000);
    await expect(runPagespeed(run)).rejects.toMatchObject({ reason: "rate_limited", detail: { seconds: 45 } });
    expect(seen).toHaveLength(1);
  });

  test("batch: waits out the pause and tries again, twice at most", async () => {
    const clock = new FakeClock(0);
    const gate = pagespeedGate(clock);
    const { fetch, seen } = fake([answer(429, ""), answer(429, ""), answer(429, "")]);
    const done = runPagespeed({ url: "https://a.test/", strategy: "mobile", lang: "en", mode: "batch", gate, fetch, signal }).catch((e: CheckFailure) => e.reason);
    await clock.advance(60_050 + 120_050);
    expect(await done).toBe("rate_limited");
    expect(seen).toHaveLength(3);
  });

  test("batch: a passing limit, then a report; a success clears the strikes", async () => {
    const clock = new FakeClock(0);
    const gate = pagespeedGate(clock);
    const { fetch } = fake([answer(429, "")]);
    const done = runPagespeed({ url: "https://a.test/", strategy: "mobile", lang: "en", mode: "batch", gate, fetch, signal });
    await clock.advance(60_050);
    expect((await done).performance).toBe(46);
    gate.backOff(0);
    expect(gate.secondsLeft()).toBe(60);
  });

  test("batch: a daily limit is not retried", async () => {
    const gate = pagespeedGate(new FakeClock(0));
    const { fetch, seen } = fake([answer(429, apiError(429, "Queries per day"))]);
    await expect(runPagespeed({ url: "https://a.test/", strategy: "mobile", lang: "en", mode: "batch", gate, fetch, signal }))
      .rejects.toMatchObject({ reason: "rate_limited", detail: { daily: true, seconds: 3600 } });
    expect(seen).toHaveLength(1);
  });
});
