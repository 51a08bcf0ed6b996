import { describe, expect, test } from "vitest";
import type { SiteAudit, SitePage } from "../../src/bridge/contract.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import type { PageAnalysis } from "../../src/audit/site/page-analysis.ts";
import { startReading, SUBPAGE_LIMIT_MS, WindowsOnly, type ReadingEnv, type SiteHost } from "../../src/audit/site/reading.ts";
import { addressMatch, phoneMatch, robotsWord, siteRecord, sitemapWord } from "../../src/audit/site/site-record.ts";
import { siteName } from "../../src/audit/site/site-name.ts";

// The site reading on a fake checker. Page analysis needs a browser's DOM
// (see the audit-page browser test), so here a page's "HTML" names the
// analysis it stands for.

function analysis(fields: Partial<PageAnalysis> = {}): PageAnalysis {
  return {
    title: "Harbour Dental | Portmouth", description: "Family dentist", h1: 1, h1Text: "Harbour", canonical: null, noindex: false, lang: "en",
    viewport: true, ogTitle: true, ogImage: false, schema: [], localSchema: false, images: 0, imagesNoAlt: 0, mixedActive: 0, mixedPassive: 0,
    tel: false, email: false, booking: [], bookingUrl: null, ordering: [], orderingUrl: null, map: false, social: [], socialUrls: [],
    form: false, formVia: null, phones: [], addresses: [], generator: "WordPress 6.4", copyrightYear: null, ...fields,
  };
}

const PAGES: Record<string, PageAnalysis> = {
  home: analysis({ social: ["facebook"], phones: ["(555) 201-3344"] }),
  contact: analysis({ tel: true, form: true, social: ["instagram"], addresses: ["1 Quay Street"], copyrightYear: 2019, phones: ["555.201.3344", "+44 20 7946 0000"] }),
  about: analysis({ booking: ["Calendly"], bookingUrl: "https://calendly.com/h" }),
};
const fakeAnalyse = (html: string) => PAGES[html.replace(/<a[^>]*>[^<]*<\/a>/g, "").trim()] ?? analysis();

const HOME_HTML = `home <a href="/contact-us">Contact</a><a href="/about">About us</a><a href="/contact/form">Write</a>`;

function audit(fields: { source?: Partial<SiteAudit["source"]> } & Partial<Omit<SiteAudit, "source">> = {}): SiteAudit {
  const { source, ...rest } = fields;
  return {
    checkedAt: 1, responseMs: 300, bytes: 900, certValid: true,
    cert: { issuer: "R3", subject: "harbour.test", names: [], notBefore: 0, notAfter: 99, daysLeft: 30, tlsVersion: "TLS 1.3" },
    security: { hsts: true, hstsMaxAge: 1, csp: false, frameOptions: false, noSniff: false, referrerPolicy: false, xRobotsTag: "", httpRedirect: "https" },
    robots: { status: 200, found: true, blocksHome: false, sitemaps: [] },
    sitemap: { url: "https://harbour.test/sitemap.xml", status: 200, found: true, index: false, urls: 12, truncated: false },
    ...rest,
    source: {
      url: "https://harbour.test/", finalUrl: "https://harbour.test/", ok: true, status: 200, https: true, headers: { Server: "nginx" }, cookies: [],
      html: HOME_HTML, truncated: false, css: [], ...source,
    },
  };
}

interface FakeSite {
  host: SiteHost;
  pagesAsked: Array<[string, string]>;
}

function fakeHost(answer: SiteAudit | null, page?: (url: string) => Promise<SitePage>): FakeSite {
  const pagesAsked: Array<[string, string]> = [];
  return {
    pagesAsked,
    host: {
      SiteAudit: async () => answer,
      SitePage: (url, site) => {
        pagesAsked.push([url, site]);
        const kind = url.includes("about") ? "about" : "contact";
        return page ? page(url) : Promise.resolve({ url, finalUrl: url, ok: true, status: 200, html: kind, truncated: false });
      },
    },
  };
}

function env(host: SiteHost | null, extra: Partial<ReadingEnv> = {}): ReadingEnv {
  return { host, clock: new FakeClock(), signal: new AbortController().signal, currentYear: 2026, listed: { phone: "+1 555 201 3344", address: "1 Quay St" }, analyse: fakeAnalyse, ...extra };
}

const reason = (p: Promise<unknown>) => p.then(() => "resolved", (e: { reason?: string; message: string; detail?: unknown }) => e.reason ?? e.message);

describe("reading a site through the checker's audit", () => {
  test("the home page and a contact then an about page make one record", async () => {
    const fake = fakeHost(audit());
    const r = startReading("https://harbour.test/", env(fake.host));
    const { site } = await r.site;
    expect(fake.pagesAsked).toEqual([["https://harbour.test/contact-us", "harbour.test"], ["https://harbour.test/about", "harbour.test"]]);
    expect(site.pages).toEqual([
      { url: "https://harbour.test/", kind: "home", ok: true },
      { url: "https://harbour.test/contact-us", kind: "contact", ok: true },
      { url: "https://harbour.test/about", kind: "about", ok: true },
    ]);
    expect(site.conversion).toMatchObject({ tel: true, form: true, social: ["facebook", "instagram"], booking: ["Calendly"], bookingUrl: "https://calendly.com/h" });
    expect(site.listing).toEqual({ phones: ["(555) 201-3344", "555.201.3344", "+44 20 7946 0000"], phoneMatch: true, addresses: ["1 Quay Street"], addressMatch: true });
    expect(site.copyrightYear).toBe(2019);
    expect(site.security).toMatchObject({ certValid: true, certIssuer: "R3", certExpires: 99, httpRedirect: true });
    expect((await r.tech).via).toBe("tech");
    expect(await r.facts).toMatchObject({ ok: true, title: "Harbour Dental | Portmouth", generator: "WordPress 6.4", booking: ["Calendly"], social: ["facebook", "instagram"], viewport: true });
  });

  test("a sub-page slower than its limit counts as not read", async () => {
    const clock = new FakeClock();
    const fake = fakeHost(audit(), (url) => (url.includes("about") ? new Promise<SitePage>(() => {}) : Promise.resolve({ url, finalUrl: url, ok: false, status: 404, html: "", truncated: false, error: "http" })));
    const r = startReading("https://harbour.test/", env(fake.host, { clock }));
    await clock.advance(SUBPAGE_LIMIT_MS);
    const { site } = await r.site;
    expect(site.pages.map((p) => p.ok)).toEqual([true, false, false]);
  });

  test.each<[string, SiteAudit | null, string, number | undefined]>([
    ["no answer", null, "unavailable", undefined],
    ["a refused connection", audit({ source: { ok: false, error: "refused", status: 0, html: "" } }), "refused", undefined],
    ["a bot wall", audit({ source: { ok: false, error: "http", status: 403, html: "" } }), "http", 403],
  ])("a home page that did not load (%s) fails both checks with its word", async (_name, answer, word, status) => {
    const r = startReading("https://harbour.test/", env(fakeHost(answer).host));
    expect(await reason(r.site)).toBe(word);
    expect(await reason(r.tech)).toBe(word);
    const failure = await r.site.catch((e: { detail: Record<string, unknown> }) => e.detail);
    expect((failure as Record<string, unknown>).httpStatus).toBe(status);
  });

  test("a home page that did not load still gives its homepage facts", async () => {
    const r = startReading("https://harbour.test/", env(fakeHost(audit({ source: { ok: false, error: "http", status: 503, html: "" } })).host));
    expect(await r.facts).toMatchObject({ ok: false, error: "http", status: 503, title: "", booking: [] });
  });

  test("cancelling stops the wait for the checker", async () => {
    const controller = new AbortController();
    const r = startReading("https://harbour.test/", env({ SiteAudit: () => new Promise(() => {}) }, { signal: controller.signal }));
    controller.abort();
    expect(await reason(r.site)).toBe("aborted");
  });
});

describe("reading without the checker's audit", () => {
  test("with the page source only: tech from it, the site check needs the desktop program", async () => {
    const host: SiteHost = { SiteSource: async () => audit().source };
    const r = startReading("https://harbour.test/", env(host));
    expect(await r.tech).toMatchObject({ via: "tech", https: true });
    expect(await r.site.catch((e: unknown) => e instanceof WindowsOnly)).toBe(true);
    expect(await r.facts).toBeNull();
  });

  test("a page source that failed gives its word", async () => {
    const r = startReading("https://harbour.test/", env({ SiteSource: async () => ({ ...audit().source, ok: false, error: "tls" }) }));
    expect(await reason(r.tech)).toBe("tls");
  });

  test("without the host: tech from the scan's homepage facts, when they loaded", async () => {
    const facts = { checkedAt: 0, url: "", finalUrl: "", ok: true, status: 200, https: false, certValid: false, responseMs: 1, bytes: 1, truncated: false, viewport: true, title: "", description: true, generator: "Wix.com", copyrightYear: 0, booking: [], social: [] };
    expect(await startReading("https://harbour.test/", env(null, { facts })).tech).toMatchObject({ via: "site", flags: [{ kind: "no_https" }] });
    expect(await reason(startReading("https://harbour.test/", env(null, { facts: { ...facts, ok: false } })).tech)).toBe("unavailable");
  });
});

describe("the site record's words", () => {
  test.each<[string, Partial<SiteAudit>, string, string]>([
    ["found and allowing, a sitemap", {}, "ok", "ok"],
    ["blocking the home page", { robots: { status: 200, found: true, blocksHome: true, sitemaps: [] } }, "blocks_all", "ok"],
    ["robots.txt missing, a sitemap named in it", { robots: { status: 404, found: false, blocksHome: false, sitemaps: ["https://harbour.test/s.xml"] } }, "missing", "ok"],
    ["a server error, no sitemap", { robots: { status: 503, found: false, blocksHome: false, sitemaps: [] }, sitemap: { url: "", status: 404, found: false, index: false, urls: 0, truncated: false } }, "unknown", "missing"],
    ["a transport error for both", { robots: { status: 0, error: "timeout", found: false, blocksHome: false, sitemaps: [] }, sitemap: { url: "", status: 0, error: "timeout", found: false, index: false, urls: 0, truncated: false } }, "unknown", "unknown"],
    ["a sitemap on another site", { sitemap: { url: "", status: 0, error: "other_site", found: false, index: false, urls: 0, truncated: false } }, "ok", "missing"],
  ])("%s", (_name, fields, robots, sitemap) => {
    const a = audit(fields);
    expect([robotsWord(a), sitemapWord(a)]).toEqual([robots, sitemap]);
  });

  test.each<[string, Partial<SiteAudit>, Partial<PageAnalysis>, Record<string, unknown>]>([
    ["http that stays on http", { security: { ...audit().security, httpRedirect: "http" } }, {}, { security: { httpRedirect: false } }],
    ["http that goes elsewhere", { security: { ...audit().security, httpRedirect: "elsewhere" } }, {}, { security: { httpRedirect: false } }],
    ["no answer on http", { security: { ...audit().security, httpRedirect: "none" } }, {}, { security: { httpRedirect: null } }],
    ["a site on http only", { source: { ...audit().source, https: false }, security: { ...audit().security, httpRedirect: "" } }, {}, { https: false, security: { httpRedirect: null } }],
    ["a refused certificate", { certValid: false, cert: { ...audit().cert!, problem: "expired" } }, {}, { security: { certValid: false, certProblem: "expired" } }],
    ["noindex by header", { security: { ...audit().security, xRobotsTag: "noindex, nofollow" } }, {}, { seo: { noindex: true } }],
    ["canonical to another site", {}, { canonical: "https://other.test/" }, { seo: { canonicalOther: true } }],
    ["canonical to the www. host", {}, { canonical: "https://www.harbour.test/" }, { seo: { canonicalOther: false } }],
  ])("%s", (_name, fields, home, expected) => {
    expect(siteRecord(audit(fields), analysis(home), [], {})).toMatchObject(expected);
  });

  test.each<[string, unknown, string[], boolean | null]>([
    ["the same number written otherwise", "+1 (555) 201-3344", ["555.201.3344"], true],
    ["another number", "+1 555 201 3344", ["555 999 0000"], false],
    ["no listed phone", "", ["555 999 0000"], null],
    ["no phone on the site", "+1 555 201 3344", [], null],
  ])("phone: %s", (_name, listed, phones, expected) => {
    expect(phoneMatch(listed, phones)).toBe(expected);
  });

  test.each<[string, unknown, string[], boolean | null]>([
    ["the same street, abbreviated", "1 Quay St, Portmouth", ["1 Quay Street"], true],
    ["accents and case", "8 Rue de l'Église", ["8 rue de l'eglise"], true],
    ["another house number", "1 Quay St", ["12 Quay Street"], false],
    ["no number listed", "Quay St", ["1 Quay Street"], null],
  ])("address: %s", (_name, listed, addresses, expected) => {
    expect(addressMatch(listed, addresses)).toBe(expected);
  });
});

describe("a site's name from its title", () => {
  test.each([
    ["Harbour Dental | Family dentist", "Harbour Dental"],
    ["Harbour Dental – Portmouth", "Harbour Dental"],
    ["Harbour Dental — Portmouth", "Harbour Dental"],
    ["Harbour · Dental", "Harbour"],
    ["Harbour • Dental", "Harbour"],
    ["Harbour : Dental", "Harbour"],
    ["Harbour - Dental", "Harbour"],
    ["Harbour-Dental: Portmouth", "Harbour-Dental: Portmouth"],
    ["  Harbour\n Dental  ", "Harbour Dental"],
    ["", ""],
    ["x".repeat(100), `${"x".repeat(79)}…`],
  ])("%j → %j", (title, name) => {
    expect(siteName(title)).toBe(name);
  });
});
