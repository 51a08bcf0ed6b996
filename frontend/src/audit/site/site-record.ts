// The site record of an audit: the checker's findings about the home page
// (certificate, headers, robots.txt, sitemap) combined with what the home
// page and up to two sub-pages show. Phones, social profiles, booking and
// ordering come from every page; the rest is the home page's.

import type { SiteAudit } from "../../bridge/contract.ts";
import type { SitePageRef, SiteRecord } from "../types.ts";
import { domainOfHost } from "../checks/domain.ts";
import type { PageAnalysis } from "./page-analysis.ts";
import { digitsOf } from "./text-patterns.ts";

export const ADDRESSES_KEPT = 3;
export const PHONES_KEPT = 5;

export interface ReadPage {
  url: string;
  kind: "contact" | "about";
  analysis: PageAnalysis | null;
}

/** The listing's phone and address, to compare with what the site shows. */
export interface ListedContact {
  phone?: unknown;
  address?: unknown;
}

function merged(lists: ReadonlyArray<readonly string[]>, max = Infinity): string[] {
  const out: string[] = [];
  for (const list of lists) for (const v of list) if (out.length < max && !out.includes(v)) out.push(v);
  return out;
}

function hostOf(url: string | null): string | null {
  if (!url) return null;
  try {
    return domainOfHost(new URL(url).hostname);
  } catch {
    return null;
  }
}

function httpRedirect(audit: SiteAudit): boolean | null {
  if (!audit.source.https) return null;
  const word = audit.security.httpRedirect;
  return word === "https" ? true : word === "http" || word === "elsewhere" ? false : null;
}

export function robotsWord(audit: SiteAudit): SiteRecord["seo"]["robots"] {
  const r = audit.robots;
  if (r.found) return r.blocksHome ? "blocks_all" : "ok";
  if (r.error || r.status >= 500) return "unknown";
  return "missing";
}

export function sitemapWord(audit: SiteAudit): SiteRecord["seo"]["sitemap"] {
  const s = audit.sitemap;
  if (s.found || audit.robots.sitemaps.length > 0) return "ok";
  if (s.error && s.error !== "other_site" && !s.status) return "unknown";
  return "missing";
}

/** The last ten digits: enough to match a number written nationally or with its country code. */
function phoneKey(phone: string): string {
  return digitsOf(phone).slice(-10);
}

export function phoneMatch(listed: unknown, phones: readonly string[]): boolean | null {
  const key = typeof listed === "string" ? phoneKey(listed) : "";
  if (key.length < 7 || phones.length === 0) return null;
  return phones.some((p) => phoneKey(p) === key);
}

function words(text: string): string[] {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase().split(/[^a-z0-9]+/).filter((w) => w !== "");
}

/** Same house number and the same first word of the street name. */
export function addressMatch(listed: unknown, addresses: readonly string[]): boolean | null {
  const mine = typeof listed === "string" ? words(listed) : [];
  const at = mine.findIndex((w) => /^\d+[a-z]?$/.test(w));
  if (at < 0 || addresses.length === 0) return null;
  const [number, street] = [mine[at]!, mine.slice(at + 1).find((w) => !/^\d/.test(w))];
  return addresses.some((a) => {
    const theirs = words(a);
    return theirs.includes(number) && (street === undefined || theirs.includes(street));
  });
}

function noindexHeader(value: string): boolean {
  return /\b(?:noindex|none)\b/i.test(value);
}

export function siteRecord(audit: SiteAudit, home: PageAnalysis, pages: readonly ReadPage[], listed: ListedContact): SiteRecord {
  const src = audit.source;
  const all = [home, ...pages.flatMap((p) => (p.analysis ? [p.analysis] : []))];
  const phones = merged(all.map((p) => p.phones), PHONES_KEPT);
  const addresses = merged(all.map((p) => p.addresses), ADDRESSES_KEPT);
  const schema = merged(all.map((p) => p.schema), 30);
  const homeRef: SitePageRef = { url: src.finalUrl || src.url, kind: "home", ok: true };
  return {
    finalUrl: src.finalUrl,
    https: src.https,
    status: src.status,
    responseMs: audit.responseMs,
    truncated: src.truncated,
    security: {
      certValid: audit.certValid,
      certProblem: audit.cert?.problem ?? null,
      certExpires: audit.cert?.notAfter ?? null,
      certIssuer: audit.cert?.issuer ?? null,
      hsts: audit.security.hsts,
      httpRedirect: httpRedirect(audit),
      mixedActive: home.mixedActive,
      mixedPassive: home.mixedPassive,
    },
    seo: {
      title: home.title,
      description: home.description,
      descriptionLength: [...home.description].length,
      h1: home.h1,
      h1Text: home.h1Text,
      canonical: home.canonical,
      canonicalOther: home.canonical !== null && hostOf(home.canonical) !== hostOf(src.finalUrl || src.url),
      noindex: home.noindex || noindexHeader(audit.security.xRobotsTag),
      robots: robotsWord(audit),
      sitemap: sitemapWord(audit),
      sitemapUrls: audit.sitemap.urls,
      localSchema: all.some((p) => p.localSchema),
      schema,
      og: home.ogTitle,
      ogImage: home.ogImage,
      images: home.images,
      imagesNoAlt: home.imagesNoAlt,
      lang: home.lang,
    },
    mobile: { viewport: home.viewport },
    conversion: {
      tel: all.some((p) => p.tel),
      phoneShown: phones.length > 0,
      form: all.some((p) => p.form),
      formVia: all.find((p) => p.formVia)?.formVia ?? null,
      email: all.some((p) => p.email),
      booking: merged(all.map((p) => p.booking)),
      bookingUrl: all.find((p) => p.bookingUrl)?.bookingUrl ?? null,
      ordering: merged(all.map((p) => p.ordering)),
      orderingUrl: all.find((p) => p.orderingUrl)?.orderingUrl ?? null,
      map: all.some((p) => p.map),
      social: merged(all.map((p) => p.social)).sort(),
      socialUrls: merged(all.map((p) => p.socialUrls), 10),
    },
    listing: { phones, phoneMatch: phoneMatch(listed.phone, phones), addresses, addressMatch: addressMatch(listed.address, addresses) },
    copyrightYear: all.find((p) => p.copyrightYear !== null)?.copyrightYear ?? null,
    pages: [homeRef, ...pages.map((p) => ({ url: p.url, kind: p.kind, ok: p.analysis !== null }))],
  };
}
