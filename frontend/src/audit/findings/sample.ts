// The audit of a sample business (demonstration data): made up from its
// sample website facts, with the rest spread by a hash of its id so the same
// sample always shows the same audit without any network check.

import type { CheckResult, Checks, Diagnosis, EmailRecord, HistoryRecord, SiteRecord, SpeedRecord, TechRecord } from "../types.ts";
import { diagnosis, type AuditedBusiness } from "./diagnosis.ts";
import { DAY_MS } from "./context.ts";
import { num, obj, str } from "./read.ts";

/** 32-bit FNV-1a over the text's UTF-8 bytes. */
export function fnv1a(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

export interface SampleBusiness extends AuditedBusiness {
  id: string;
  name: string;
  website?: unknown;
  /** { mobileSpeed 0–100, mobileFriendly, https, onlineBooking } */
  web?: unknown;
  /** { score 0–100, inMapPack } */
  seo?: unknown;
}

type Spread = (key: string) => number;

/** A number from 0 up to (not including) 1, the same for the same id and key. */
function spreadFor(id: string): Spread {
  return (key) => fnv1a(`${id}\u0000${key}`) / 2 ** 32;
}

const between = (r: number, low: number, high: number) => Math.round(low + r * (high - low));
const YEAR_MS = 365.25 * DAY_MS;

function sampleSpeed(b: SampleBusiness, r: Spread, url: string): SpeedRecord {
  const web = obj(b.web);
  const performance = Math.max(0, Math.min(100, Math.round(num(web?.mobileSpeed) ?? between(r("performance"), 25, 96))));
  const lcpMs = 1200 + (100 - performance) * 80 + between(r("lcp"), 0, 400);
  const overall = performance < 50 ? "SLOW" : performance < 80 ? "AVERAGE" : "FAST";
  return {
    performance,
    seo: Math.min(100, between(r("seo"), 60, 80) + Math.round((num(obj(b.seo)?.score) ?? 50) / 5)),
    accessibility: between(r("accessibility"), 62, 98),
    bestPractices: between(r("best"), 70, 100),
    lcp: null,
    lcpMs,
    cls: Math.round(r("cls") * 250) / 1000,
    tbtMs: between(r("tbt"), 0, 900),
    field: r("field") < 0.5 ? null : { overall, scope: "origin", lcpMs, lcp: overall },
    fixes: [],
    audits: { viewport: { score: web?.mobileFriendly === false ? 0 : 1 }, "is-on-https": { score: web?.https === false ? 0 : 1 } },
    finalUrl: url,
  };
}

function sampleSite(b: SampleBusiness, r: Spread, url: string, at: number): SiteRecord {
  const web = obj(b.web);
  const https = web?.https !== false;
  const images = between(r("images"), 4, 16);
  const description = r("description") < 0.25 ? "" : `${b.name}: services, opening hours and how to reach us.`;
  return {
    finalUrl: url, https, status: 200, responseMs: between(r("response"), 250, 2400), truncated: false,
    security: {
      certValid: https, certProblem: null, certExpires: https ? at + between(r("cert"), 12, 200) * DAY_MS : null, certIssuer: https ? "Let’s Encrypt" : null,
      hsts: https && r("hsts") > 0.5, httpRedirect: https ? r("redirect") > 0.3 : null, mixedActive: 0, mixedPassive: https && r("mixed") < 0.2 ? 2 : 0,
    },
    seo: {
      title: r("title") < 0.15 ? "Home" : b.name, description, descriptionLength: description.length, h1: r("h1") < 0.2 ? 0 : 1, h1Text: b.name,
      canonical: null, canonicalOther: false, noindex: false, robots: "ok", sitemap: r("sitemap") < 0.4 ? "missing" : "ok", sitemapUrls: between(r("urls"), 3, 40),
      localSchema: r("schema") > 0.6, schema: [], og: r("og") > 0.5, ogImage: r("og") > 0.5, images, imagesNoAlt: Math.floor(images * r("alt")), lang: r("lang") < 0.2 ? "" : "en",
    },
    mobile: { viewport: web?.mobileFriendly !== false },
    conversion: {
      tel: r("tel") > 0.4, phoneShown: true, form: r("form") > 0.5, formVia: null, email: r("mail") > 0.5,
      booking: web?.onlineBooking === true ? ["Booking link"] : [], bookingUrl: null, ordering: r("ordering") > 0.5 ? ["Ordering link"] : [], orderingUrl: null,
      map: r("map") > 0.5, social: r("social") > 0.4 ? ["facebook"] : [], socialUrls: [],
    },
    listing: { phones: [], phoneMatch: null, addresses: [], addressMatch: null },
    copyrightYear: new Date(at).getUTCFullYear() - Math.floor(r("copyright") * 6),
    pages: [{ url, kind: "home", ok: true }],
  };
}

function sampleTech(b: SampleBusiness, r: Spread): TechRecord {
  const builders = ["WordPress", "Wix", "Squarespace", null] as const;
  const builder = builders[Math.floor(r("builder") * builders.length)] ?? null;
  const analytics = r("analytics") > 0.4 ? ["Google Analytics 4"] : [];
  const flags: TechRecord["flags"] = [];
  if (analytics.length === 0) flags.push({ kind: "no_analytics" });
  if (r("jquery") < 0.3) flags.push({ kind: "old_jquery", version: "1.12.4" });
  return {
    builder, version: builder === "WordPress" ? `6.${between(r("version"), 1, 5)}` : null,
    booking: obj(b.web)?.onlineBooking === true ? ["Booking link"] : [], analytics, https: obj(b.web)?.https !== false, flags, via: "tech",
  };
}

function sampleEmail(domain: string, r: Spread): EmailRecord {
  const spfProblem = ([null, "missing", "neutral"] as const)[Math.floor(r("spf") * 3)] ?? null;
  const dmarcProblem = ([null, "missing", "monitor_only"] as const)[Math.floor(r("dmarc") * 3)] ?? null;
  const spf = spfProblem === null ? "pass" : spfProblem === "missing" ? "fail" : "warn";
  const dmarc = dmarcProblem === null ? "pass" : dmarcProblem === "missing" ? "fail" : "warn";
  const dkim = r("dkim") > 0.5 ? "pass" : "info";
  const part = (state: string) => (state === "pass" ? 1 : state === "fail" ? 0 : 0.5);
  return {
    domain, points: 1 + part(spf) + part(dkim) + part(dmarc), mx: "pass", spf, dkim, dmarc,
    mxProblem: null, spfProblem, dmarcProblem, provider: r("provider") > 0.5 ? "Google Workspace" : "Microsoft 365",
  };
}

function sampleHistory(r: Spread, at: number): HistoryRecord {
  const lastChange = at - Math.round(r("last") * 6 * YEAR_MS);
  return { first: lastChange - Math.round((2 + r("first") * 8) * YEAR_MS), lastChange, capped: false, changes: between(r("changes"), 3, 40) };
}

function done<D>(data: D, at: number): CheckResult<D> {
  return { status: "done", data, ms: 0, at };
}

export function sampleDiagnosis(b: SampleBusiness, at: number): Diagnosis {
  const website = str(b.website).trim();
  if (!website) return diagnosis(b, {}, { at, website: "", sample: true });
  const r = spreadFor(b.id);
  const host = website.replace(/^[a-z]+:\/\//i, "").replace(/\/.*$/, "").toLowerCase();
  const url = `${obj(b.web)?.https === false ? "http" : "https"}://${host}/`;
  const checks: Checks = {
    speed: done(sampleSpeed(b, r, url), at),
    email: done(sampleEmail(host.replace(/^www\./, ""), r), at),
    tech: done(sampleTech(b, r), at),
    site: done(sampleSite(b, r, url, at), at),
    history: done(sampleHistory(r, at), at),
  };
  return diagnosis(b, checks, { at, website, sample: true });
}
