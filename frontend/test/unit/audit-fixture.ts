// A sound website's checks (no findings at all) to change one fact at a
// time in the audit findings tests.

import type { CheckResult, Checks } from "../../src/audit/types.ts";

export const NOW = Date.UTC(2026, 5, 15, 12);
export const DAY = 86_400_000;
export const YEAR = 365.25 * DAY;

type Data = Record<string, unknown>;

/** A done result; typed to fit any check, since the fixtures hand-make partial records on purpose. */
export function done(data: Data, at = NOW): CheckResult<never> {
  return { status: "done", data, at, ms: 10 } as unknown as CheckResult<never>;
}

export function failed(reason: string, extra: Partial<CheckResult> = {}): CheckResult<never> {
  return { status: "failed", reason, at: NOW, ms: 10, ...extra } as CheckResult<never>;
}

export function soundSite(): Data {
  return {
    finalUrl: "https://harbour.example/", https: true, status: 200, responseMs: 420, truncated: false,
    security: { certValid: true, certProblem: null, certExpires: NOW + 90 * DAY, certIssuer: "R3", hsts: true, httpRedirect: true, mixedActive: 0, mixedPassive: 0 },
    seo: {
      title: "Harbour Dental — family dentist in Portmouth", description: "Family and emergency dentistry on the harbour front in Portmouth, open six days a week.",
      descriptionLength: 86, h1: 1, h1Text: "Harbour Dental", canonical: "https://harbour.example/", canonicalOther: false, noindex: false, robots: "ok",
      sitemap: "ok", sitemapUrls: 12, localSchema: true, schema: ["Dentist"], og: true, ogImage: true, images: 6, imagesNoAlt: 0, lang: "en",
    },
    mobile: { viewport: true },
    conversion: {
      tel: true, phoneShown: true, form: true, formVia: null, email: true, booking: ["Calendly"], bookingUrl: null, ordering: ["Ordering link"], orderingUrl: null,
      map: true, social: ["facebook"], socialUrls: ["https://facebook.com/harbour"],
    },
    listing: { phones: ["+44 1632 960000"], phoneMatch: true, addresses: ["1 Quay St"], addressMatch: true },
    copyrightYear: 2026,
    pages: [{ url: "https://harbour.example/", kind: "home", ok: true }],
  };
}

export function soundSpeed(): Data {
  const pass = { score: 1 };
  return {
    performance: 96, seo: 100, accessibility: 98, bestPractices: 100, lcp: "1.2 s", lcpMs: 1200, cls: 0.01, tbtMs: 20,
    field: { overall: "FAST", scope: "page", lcpMs: 1500, lcp: "FAST", inpMs: 90, inp: "FAST", cls100: 2, cls: "FAST" },
    fixes: [],
    audits: { viewport: pass, "font-size": pass, "color-contrast": pass, "is-on-https": pass, "redirects-http": pass, "document-title": pass },
    finalUrl: "https://harbour.example/",
  };
}

export function soundTech(): Data {
  return { builder: "WordPress", version: "6.5", booking: ["Calendly"], analytics: ["Google Analytics 4"], https: true, flags: [], via: "tech" };
}

export function soundEmail(): Data {
  return { domain: "harbour.example", points: 4, mx: "pass", spf: "pass", dkim: "pass", dmarc: "pass", mxProblem: null, spfProblem: null, dmarcProblem: null, provider: "Google Workspace" };
}

export function soundHistory(): Data {
  return { first: Date.UTC(2015, 2, 1), lastChange: NOW - 60 * DAY, capped: false, changes: 40 };
}

/** Every check done and sound. */
export function soundChecks(): Checks {
  return {
    speed: done(soundSpeed()), desktop: done({ ...soundSpeed(), performance: 99 }), email: done(soundEmail()),
    tech: done(soundTech()), site: done(soundSite()), history: done(soundHistory()),
  } as Checks;
}

/** A deep change of one record: `patch(soundSite(), { seo: { title: "" } })`. */
export function patch(base: Data, change: Data): Data {
  const out: Data = { ...base };
  for (const [key, value] of Object.entries(change)) {
    const old = out[key];
    out[key] = value && typeof value === "object" && !Array.isArray(value) && old && typeof old === "object" && !Array.isArray(old) ? patch(old as Data, value as Data) : value;
  }
  return out;
}
