import { describe, expect, test } from "vitest";
import { compareFindings, findings, type FindingOptions } from "../../src/audit/findings/index.ts";
import type { CheckResult, Checks, Finding } from "../../src/audit/types.ts";
import { DAY, NOW, YEAR, done, failed, patch, soundChecks, soundEmail, soundHistory, soundSite, soundSpeed, soundTech } from "./audit-fixture.ts";

const OPTIONS: FindingOptions = { website: true, bookingMatters: false, orderingMatters: false, now: NOW };

function run(checks: Checks, options: Partial<FindingOptions> = {}): Finding[] {
  return findings(checks, { ...OPTIONS, ...options });
}

function ids(checks: Checks, options: Partial<FindingOptions> = {}): string[] {
  return run(checks, options).map((f) => f.id);
}

function one(checks: Checks, id: string, options: Partial<FindingOptions> = {}): Finding | undefined {
  return run(checks, options).find((f) => f.id === id);
}

const with_ = (change: Partial<Record<string, CheckResult | undefined>>): Checks => {
  const checks = { ...soundChecks(), ...change } as Record<string, unknown>;
  for (const [k, v] of Object.entries(change)) if (v === undefined) delete checks[k];
  return checks as Checks;
};
const site = (change: Record<string, unknown>) => with_({ site: done(patch(soundSite(), change)) });
const speed = (change: Record<string, unknown>) => with_({ speed: done(patch(soundSpeed(), change)) });
const tech = (change: Record<string, unknown>) => with_({ tech: done(patch(soundTech(), change)) });
const email = (change: Record<string, unknown>) => with_({ email: done(patch(soundEmail(), change)) });

describe("a sound site and a missing one", () => {
  test("every check sound: no finding", () => {
    expect(run(soundChecks(), { bookingMatters: true, orderingMatters: true })).toEqual([]);
  });

  test.each([
    ["with a social page", "https://www.facebook.com/harbour/", { s: "https://www.facebook.com/harbour/" }],
    ["without one", undefined, {}],
  ])("no website, %s: the only finding, whatever the checks say", (_name, socialPage, details) => {
    const checks = with_({ email: failed("no_domain"), speed: done({ performance: 10 }) });
    expect(run(checks, { website: false, socialPage })).toEqual([{ id: "no_website", check: "site", severity: "high", value: 100, ...details }]);
  });
});

describe("is the site there", () => {
  const down = (siteResult: CheckResult, speedResult: CheckResult | undefined) => run(with_({ site: siteResult, speed: speedResult }));
  test.each<[string, CheckResult, CheckResult | undefined, string | null]>([
    // [case, site, speed, the one reachability finding]
    ["503 while PageSpeed can't reach it", failed("http", { httpStatus: 503 }), failed("unreachable"), "site_down"],
    ["503 with PageSpeed done", failed("http", { httpStatus: 503 }), done(soundSpeed()), null],
    ["503 while PageSpeed is rate-limited", failed("http", { httpStatus: 503 }), failed("rate_limited"), "site_down"],
    ["refused, PageSpeed not run", failed("refused"), undefined, "site_down"],
    ["a timeout while PageSpeed failed for another reason", failed("timeout"), failed("rate_limited"), null],
    ["a timeout while PageSpeed can't reach it", failed("timeout"), failed("unreachable"), "site_down"],
    ["a timeout while PageSpeed found no content", failed("timeout"), failed("no_content"), "site_down"],
    // A bot wall answers 401, 403 or 429 in front of a live site: no verdict on its own.
    ["403 while PageSpeed is rate-limited", failed("http", { httpStatus: 403 }), failed("rate_limited"), null],
    ["401 with PageSpeed not run", failed("http", { httpStatus: 401 }), undefined, null],
    ["429 while PageSpeed timed out", failed("http", { httpStatus: 429 }), { status: "timeout", at: NOW }, null],
    ["403 while PageSpeed can't reach it either", failed("http", { httpStatus: 403 }), failed("unreachable"), "site_down"],
    ["404 while PageSpeed is rate-limited", failed("http", { httpStatus: 404 }), failed("rate_limited"), "site_down"],
    ["the site check blocked (not a failure of the site)", failed("blocked"), failed("rate_limited"), null],
    ["the site fine, PageSpeed can't reach it", done(soundSite()), failed("unreachable"), "speed_unreachable"],
    ["no site data, PageSpeed found no content", { status: "windows_only", at: NOW }, failed("no_content"), "speed_unreachable"],
  ])("%s", (_name, siteResult, speedResult, expected) => {
    const found = down(siteResult, speedResult).filter((f) => ["site_down", "speed_unreachable", "domain_dead"].includes(f.id));
    expect(found.map((f) => f.id)).toEqual(expected ? [expected] : []);
    if (expected === "site_down") expect(found[0]).toMatchObject({ check: "site", severity: "high", value: 94, s: siteResult.reason });
    if (expected === "speed_unreachable") expect(found[0]).toMatchObject({ check: "speed", severity: "medium", value: 60 });
  });

  test.each([
    ["the mail check found no domain", { email: failed("no_domain"), site: failed("dns") }, "email"],
    ["the site's name doesn't resolve", { site: failed("dns"), speed: failed("unreachable") }, "site"],
  ])("a dead domain: %s, and nothing about the site being down", (_name, change, check) => {
    const found = run(with_(change as Record<string, CheckResult>));
    expect(found.filter((f) => ["domain_dead", "site_down", "speed_unreachable"].includes(f.id))).toEqual([{ id: "domain_dead", check, severity: "high", value: 96 }]);
  });
});

describe("phone and computer speed", () => {
  test.each([
    [49, "slow_mobile", "high", 70],
    [0, "slow_mobile", "high", 90],
    [50, "mobile_average", "medium", 54],
    [89, "mobile_average", "medium", 44],
    [90, null, null, null],
  ])("a phone score of %s", (p, id, severity, value) => {
    const found = run(speed({ performance: p })).filter((f) => f.id === "slow_mobile" || f.id === "mobile_average");
    expect(found).toEqual(id ? [{ id, check: "speed", severity, value, n: p, s: "1.2 s" }] : []);
  });

  test("the LCP in milliseconds when PageSpeed gave no text", () => {
    expect(one(speed({ performance: 40, lcp: null, lcpMs: 6500 }), "slow_mobile")).toMatchObject({ n: 40, ms: 6500 });
  });

  test.each([
    ["slow, LCP fast, INP slow", { overall: "SLOW", lcp: "FAST", inp: "SLOW", inpMs: 600 }, { severity: "high", value: 72, s: "INP", ms: 600 }],
    ["average, LCP average", { overall: "AVERAGE", lcp: "AVERAGE", lcpMs: 3100 }, { severity: "medium", value: 58, s: "LCP", ms: 3100 }],
    ["slow, only layout shift has no fast category", { overall: "SLOW", lcp: "FAST", inp: "FAST", cls: "SLOW", cls100: 31 }, { severity: "high", value: 72, s: "CLS", ms: 31 }],
    ["slow, the slow metric without a value is passed over", { overall: "SLOW", lcp: "SLOW", lcpMs: undefined, inp: "AVERAGE", inpMs: 300 }, { s: "INP", ms: 300 }],
  ])("real visitors: %s", (_name, field, expected) => {
    expect(one(speed({ field }), "cwv_poor")).toMatchObject(expected);
  });

  test("real visitors fast: no finding", () => {
    expect(ids(speed({ field: { overall: "FAST", lcp: "SLOW", lcpMs: 5000 } }))).not.toContain("cwv_poor");
  });

  test("a computer score below 50", () => {
    expect(one(with_({ desktop: done({ performance: 31 }) }), "slow_desktop")).toEqual({ id: "slow_desktop", check: "desktop", severity: "medium", value: 48, n: 31 });
    expect(ids(with_({ desktop: done({ performance: 50 }) }))).not.toContain("slow_desktop");
  });

  test.each([
    ["seo 65 and no other seo finding", { seo: 65 }, {}, { id: "low_seo", n: 65, value: 46 }],
    ["seo 80", { seo: 80 }, {}, { id: "low_seo", n: 80, value: 40 }],
    ["seo 80 but the site has no main heading", { seo: 80 }, { seo: { h1: 0 } }, null],
    ["accessibility 69", { accessibility: 69 }, {}, { id: "low_accessibility", n: 69, value: 28 }],
    ["accessibility 70", { accessibility: 70 }, {}, null],
  ])("PageSpeed's own categories: %s", (_name, speedChange, siteChange, expected) => {
    const checks = with_({ speed: done(patch(soundSpeed(), speedChange)), site: done(patch(soundSite(), siteChange)) });
    const found = run(checks).filter((f) => f.id === "low_seo" || f.id === "low_accessibility");
    expect(found).toEqual(expected ? [{ check: "speed", severity: "low", ...expected }] : []);
  });
});

describe("PageSpeed's audits stand in for a site check without data", () => {
  const audits = (list: Record<string, unknown>) => ({ audits: list });
  const noSite = (change: Record<string, unknown>) => with_({ speed: done(patch(soundSpeed(), change)), site: { status: "windows_only", at: NOW } });

  test.each([
    ["viewport", { viewport: { score: 0 } }, { id: "no_viewport", severity: "high", value: 74 }],
    ["font size", { "font-size": { score: 0.4 } }, { id: "small_text", severity: "low", value: 36 }],
    ["colour contrast", { "color-contrast": { score: 0, count: 12, items: ["a", "b"] } }, { id: "low_contrast", severity: "low", value: 26, n: 12 }],
    ["crawlable", { "is-crawlable": { score: 0 } }, { id: "noindex", severity: "high", value: 92 }],
    ["document title", { "document-title": { score: 0 } }, { id: "no_title", severity: "medium", value: 62 }],
    ["meta description", { "meta-description": { score: 0 } }, { id: "no_description", severity: "medium", value: 58 }],
    ["html lang", { "html-has-lang": { score: 0 } }, { id: "no_lang", severity: "low", value: 24 }],
    ["image alt, counted from the items kept", { "image-alt": { score: 0, items: ["<img src=a>", "<img src=b>"] } }, { id: "images_no_alt", severity: "low", value: 32, n: 2 }],
    ["https on a secure address", { "is-on-https": { score: 0, count: 3 } }, { id: "mixed_content", severity: "low", value: 40, n: 3 }],
    ["http redirect", { "redirects-http": { score: 0 } }, { id: "no_https_redirect", severity: "medium", value: 58 }],
  ])("%s", (_name, list, expected) => {
    expect(run(noSite(audits(list)))).toEqual([{ check: "speed", ...expected }]);
  });

  test("https failing on an http address is no HTTPS at all", () => {
    expect(ids(noSite({ finalUrl: "http://harbour.example/", ...audits({ "is-on-https": { score: 0 } }) }))).toEqual(["no_https"]);
  });

  test.each([
    ["a score of 0.5 passes", { "document-title": { score: 0.5 } }],
    ["a null score (not applicable) says nothing", { "document-title": { score: null } }],
  ])("%s", (_name, list) => {
    expect(run(noSite(audits(list)))).toEqual([]);
  });

  test("with site data the site's own reading counts", () => {
    expect(ids(speed(audits({ "document-title": { score: 0 }, "is-crawlable": { score: 0 } })))).toEqual([]);
  });
});

describe("the page source", () => {
  test.each([
    ["not on https, no site data", tech({ https: false }), { site: undefined }, { id: "no_https", check: "tech", severity: "high", value: 82 }],
    ["a PHP below 8.2 wins over old WordPress", tech({ flags: [{ kind: "old_wordpress", version: "5.9" }, { kind: "old_php", version: "7.4" }] }), {}, { id: "old_platform", check: "tech", severity: "medium", value: 56, s: "PHP 7.4" }],
    ["old WordPress", tech({ flags: [{ kind: "old_wordpress", version: "5.9" }] }), {}, { id: "old_platform", check: "tech", severity: "medium", value: 56, s: "WordPress 5.9" }],
    ["only Universal Analytics", tech({ flags: [{ kind: "universal_analytics" }, { kind: "no_analytics" }] }), {}, { id: "universal_analytics", check: "tech", severity: "medium", value: 50 }],
    ["no analytics", tech({ flags: [{ kind: "no_analytics" }] }), {}, { id: "no_analytics", check: "tech", severity: "low", value: 42 }],
    ["old jQuery", tech({ flags: [{ kind: "old_jquery", version: "1.12.4" }] }), {}, { id: "old_jquery", check: "tech", severity: "low", value: 28, s: "1.12.4" }],
    ["old copyright (the site check has no year)", tech({ flags: [{ kind: "old_copyright", year: 2019 }] }), { site: done(patch(soundSite(), { copyrightYear: null })) }, { id: "old_copyright", check: "tech", severity: "low", value: 30, n: 2019 }],
  ])("%s", (_name, base, change, expected) => {
    const checks = with_({ ...(base as Record<string, CheckResult>), ...(change as Record<string, CheckResult>) });
    expect(run(checks)).toEqual([expected]);
  });

  test.each([
    ["the site data shows https", tech({ https: false }), []],
    ["the site data shows a viewport", tech({ flags: [{ kind: "no_viewport" }] }), []],
    ["analytics flags from the homepage facts, not the page source", tech({ via: "site", flags: [{ kind: "no_analytics" }] }), []],
  ])("no finding when %s", (_name, checks, expected) => {
    expect(ids(checks)).toEqual(expected);
  });

  test("no viewport flag and no site data", () => {
    expect(run(with_({ tech: done(patch(soundTech(), { flags: [{ kind: "no_viewport" }] })), site: undefined }))).toEqual([{ id: "no_viewport", check: "tech", severity: "high", value: 74 }]);
  });
});

describe("the site check", () => {
  test.each([
    // [case, site change, expected finding (only one)]
    ["not on https", { https: false, security: { httpRedirect: null } }, { id: "no_https", severity: "high", value: 82 }],
    ["a refused certificate", { security: { certValid: false, certProblem: "expired", certExpires: NOW - 3 * DAY, hsts: false } }, { id: "cert_invalid", severity: "high", value: 88, s: "expired", at: NOW - 3 * DAY }],
    ["a certificate ending in 7 days", { security: { certExpires: NOW + 7 * DAY } }, { id: "cert_expiring", severity: "high", value: 80, n: 7, at: NOW + 7 * DAY, s: "R3" }],
    ["a certificate ending in 8 days", { security: { certExpires: NOW + 8 * DAY } }, { id: "cert_expiring", severity: "medium", value: 60, n: 8, at: NOW + 8 * DAY, s: "R3" }],
    ["a certificate ending in 21 days and some hours", { security: { certExpires: NOW + 21.9 * DAY } }, { id: "cert_expiring", severity: "medium", value: 60, n: 21, at: NOW + 21.9 * DAY, s: "R3" }],
    ["http stays on http", { security: { httpRedirect: false } }, { id: "no_https_redirect", severity: "medium", value: 58 }],
    ["active and passive mixed content", { security: { mixedActive: 1, mixedPassive: 2 } }, { id: "mixed_content", severity: "medium", value: 52, n: 3 }],
    ["passive mixed content only", { security: { mixedPassive: 2 } }, { id: "mixed_content", severity: "low", value: 40, n: 2 }],
    ["no HSTS", { security: { hsts: false } }, { id: "no_hsts", severity: "low", value: 26 }],
    ["noindex", { seo: { noindex: true } }, { id: "noindex", severity: "high", value: 92 }],
    ["robots.txt blocking all", { seo: { robots: "blocks_all" } }, { id: "robots_block", severity: "high", value: 90 }],
    ["an empty title", { seo: { title: "  " } }, { id: "no_title", severity: "medium", value: 62 }],
    ["a 71-character title", { seo: { title: "x".repeat(71) } }, { id: "weak_title", severity: "low", value: 40, s: "x".repeat(71), n: 71 }],
    ["a 9-character title", { seo: { title: "Dentistry" } }, { id: "weak_title", severity: "low", value: 40, s: "Dentistry", n: 9 }],
    ["a generic title", { seo: { title: " Page d’accueil " } }, { id: "weak_title", severity: "low", value: 40, s: "Page d’accueil", n: 14 }],
    ["a long title kept to 90 characters", { seo: { title: "é".repeat(120) } }, { id: "weak_title", severity: "low", value: 40, s: "é".repeat(90), n: 120 }],
    ["a blank description", { seo: { description: " ", descriptionLength: 1 } }, { id: "no_description", severity: "medium", value: 58 }],
    ["a 49-character description", { seo: { description: "d".repeat(49), descriptionLength: 49 } }, { id: "weak_description", severity: "low", value: 34, n: 49 }],
    ["a 171-character description (kept shorter)", { seo: { description: "d".repeat(160), descriptionLength: 171 } }, { id: "weak_description", severity: "low", value: 34, n: 171 }],
    ["no h1", { seo: { h1: 0 } }, { id: "no_h1", severity: "low", value: 36 }],
    ["a canonical link to another site", { seo: { canonical: "https://WWW.Other.example/x", canonicalOther: true } }, { id: "canonical_other", severity: "medium", value: 70, s: "other.example" }],
    ["no local business data", { seo: { localSchema: false } }, { id: "no_local_schema", severity: "medium", value: 56 }],
    ["no sitemap", { seo: { sitemap: "missing" } }, { id: "no_sitemap", severity: "low", value: 32 }],
    ["no Open Graph", { seo: { og: false, ogImage: false } }, { id: "no_social_preview", severity: "low", value: 34 }],
    ["no viewport", { mobile: { viewport: false } }, { id: "no_viewport", severity: "high", value: 74 }],
    ["no language", { seo: { lang: "" } }, { id: "no_lang", severity: "low", value: 24 }],
    ["1 of 3 images without alt", { seo: { images: 3, imagesNoAlt: 1 } }, { id: "images_no_alt", severity: "low", value: 32, n: 1, m: 3 }],
    ["1 of 5 images without alt", { seo: { images: 5, imagesNoAlt: 1 } }, { id: "images_no_alt", severity: "low", value: 32, n: 1, m: 5 }],
    ["a phone shown but not tap-to-call", { conversion: { tel: false } }, { id: "no_click_to_call", severity: "medium", value: 66 }],
    ["no phone at all", { conversion: { tel: false, phoneShown: false } }, { id: "no_phone_on_site", severity: "medium", value: 64 }],
    ["no form and no mail link", { conversion: { form: false, email: false } }, { id: "no_contact_form", severity: "medium", value: 54 }],
    ["no map", { conversion: { map: false } }, { id: "no_map", severity: "low", value: 38 }],
    ["no social links", { conversion: { social: [] } }, { id: "no_social_links", severity: "low", value: 30 }],
    ["another phone than the listing's", { listing: { phoneMatch: false, phones: ["01632 960999", "01632 960111"] } }, { id: "phone_mismatch", severity: "medium", value: 54, s: "01632 960999" }],
    ["another address than the listing's", { listing: { addressMatch: false, addresses: ["9 Dock Rd"] } }, { id: "address_mismatch", severity: "low", value: 44, s: "9 Dock Rd" }],
    ["an old copyright year", { copyrightYear: 2024 }, { id: "old_copyright", severity: "low", value: 30, n: 2024 }],
  ])("%s", (_name, change, expected) => {
    expect(run(site(change))).toEqual([{ check: "site", ...expected }]);
  });

  test.each([
    ["a certificate ending in 22 days", { security: { certExpires: NOW + 22 * DAY } }],
    ["a 70-character title", { seo: { title: "t".repeat(70) } }],
    ["a 10-character title", { seo: { title: "Dentistry!" } }],
    ["50 and 170 characters of description", { seo: { descriptionLength: 50 } }],
    ["a probe that got no answer on http (unknown, not a refusal)", { security: { httpRedirect: null } }],
    ["2 of 2 images without alt (too few to judge)", { seo: { images: 2, imagesNoAlt: 2 } }],
    ["1 of 6 images without alt", { seo: { images: 6, imagesNoAlt: 1 } }],
    ["a phone mismatch without a phone on the site", { listing: { phoneMatch: false, phones: [] } }],
    ["a copyright one year old", { copyrightYear: 2025 }],
    ["an unknown sitemap", { seo: { sitemap: "unknown" } }],
  ])("no finding: %s", (_name, change) => {
    expect(ids(site(change))).toEqual([]);
  });

  const noBooking = { conversion: { booking: [], bookingUrl: null } };
  test.each([
    // [case, options, site change, page source booking (undefined: no page source), findings]
    ["booking matters, neither reading finds it", { bookingMatters: true }, noBooking, [], [{ id: "no_booking", check: "tech", severity: "medium", value: 66 }]],
    ["booking matters, no page source", { bookingMatters: true }, noBooking, undefined, [{ id: "no_booking", check: "site", severity: "medium", value: 66 }]],
    ["booking found by the page source only", { bookingMatters: true }, noBooking, ["Calendly"], []],
    ["a booking link only", { bookingMatters: true }, { conversion: { booking: [], bookingUrl: "https://book.example/h" } }, [], []],
    ["booking doesn't matter", {}, noBooking, [], []],
    ["ordering matters, none found", { orderingMatters: true }, { conversion: { ordering: [] } }, [], [{ id: "no_online_ordering", check: "site", severity: "medium", value: 62 }]],
    ["an ordering link only", { orderingMatters: true }, { conversion: { ordering: [], orderingUrl: "https://order.example/h" } }, [], []],
    ["ordering doesn't matter", {}, { conversion: { ordering: [] } }, [], []],
  ])("%s", (_name, options, siteChange, techBooking, expected) => {
    const checks = with_({
      site: done(patch(soundSite(), siteChange)),
      tech: techBooking === undefined ? undefined : done(patch(soundTech(), { booking: techBooking })),
    });
    expect(run(checks, options)).toEqual(expected);
  });
});

describe("the mail records", () => {
  test.each([
    ["no MX", { mxProblem: "none" }, [["no_mx", "high", 86]]],
    ["SPF +all", { spfProblem: "plus_all" }, [["spf_plus_all", "high", 68]]],
    ["no DMARC and no SPF", { dmarcProblem: "missing", spfProblem: "missing" }, [["no_dmarc", "medium", 64], ["no_spf", "medium", 60]]],
    ["two SPF records", { spfProblem: "multiple" }, [["spf_broken", "medium", 48]]],
    ["too many lookups", { spfProblem: "too_many_lookups" }, [["spf_broken", "medium", 48]]],
    ["SPF neutral", { spfProblem: "neutral" }, [["spf_broken", "medium", 48]]],
    ["DMARC monitoring only", { dmarcProblem: "monitor_only" }, [["dmarc_weak", "low", 38]]],
    ["DMARC without a policy", { dmarcProblem: "no_policy" }, [["dmarc_weak", "low", 38]]],
    ["two DMARC records", { dmarcProblem: "multiple" }, [["dmarc_weak", "low", 38]]],
    ["DMARC in test mode", { dmarcProblem: "test_mode" }, []],
    ["DMARC partly enforced", { dmarcProblem: "partial" }, []],
    ["a null MX (no mail on purpose)", { mxProblem: "null_mx" }, []],
  ])("%s", (_name, change, expected) => {
    expect(run(email(change)).map((f) => [f.id, f.severity, f.value])).toEqual(expected);
  });
});

describe("freshness", () => {
  test.each([
    ["2 years and 3 months", 2.25 * YEAR, "medium", 53],
    ["exactly 2 years", 2 * YEAR, "medium", 52],
    ["5 years", 5 * YEAR, "high", 64],
    ["7 years", 7 * YEAR, "high", 70],
    ["12 years", 12 * YEAR, "high", 70],
  ])("last changed %s ago", (_name, age, severity, value) => {
    const checks = with_({ history: done({ ...soundHistory(), lastChange: NOW - age }) });
    expect(run(checks)).toEqual([{ id: "stale_site", check: "history", severity, value, at: NOW - age, n: 2015 }]);
  });

  test.each([
    ["under 2 years", { lastChange: NOW - 1.9 * YEAR }],
    ["a capped listing (the newest versions are missing)", { lastChange: NOW - 9 * YEAR, capped: true }],
    ["no last change", { lastChange: null }],
  ])("no stale site: %s", (_name, change) => {
    expect(ids(with_({ history: done({ ...soundHistory(), ...change }) }))).toEqual([]);
  });

  test("without a first version the year is left out", () => {
    expect(one(with_({ history: done({ ...soundHistory(), first: null, lastChange: NOW - 3 * YEAR }) }), "stale_site")).not.toHaveProperty("n");
  });

  test("a stale site says it all: no old copyright on top", () => {
    const checks = with_({ history: done({ ...soundHistory(), lastChange: NOW - 3 * YEAR }), site: done(patch(soundSite(), { copyrightYear: 2016 })) });
    expect(ids(checks)).toEqual(["stale_site"]);
  });

  test("the site's copyright year wins over the page source's flag", () => {
    const checks = with_({ site: done(patch(soundSite(), { copyrightYear: 2020 })), tech: done(patch(soundTech(), { flags: [{ kind: "old_copyright", year: 2012 }] })) });
    expect(run(checks)).toEqual([{ id: "old_copyright", check: "site", severity: "low", value: 30, n: 2020 }]);
  });
});

describe("first rule wins, and the order", () => {
  test.each([
    // [case, checks, id, the check that named it]
    ["no HTTPS: PageSpeed before the page source before the site", with_({ site: { status: "windows_only", at: NOW }, speed: done(patch(soundSpeed(), { finalUrl: "http://harbour.example/", audits: { "is-on-https": { score: 0 } } })), tech: done(patch(soundTech(), { https: false })) }), "no_https", "speed"],
    ["no HTTPS: the page source before the site", with_({ tech: done(patch(soundTech(), { https: false })), site: done(patch(soundSite(), { https: false })) }), "no_https", "tech"],
    ["no viewport: PageSpeed before the page source and the site", with_({ speed: done(patch(soundSpeed(), { audits: { viewport: { score: 0 } } })), tech: done(patch(soundTech(), { flags: [{ kind: "no_viewport" }] })), site: done(patch(soundSite(), { mobile: { viewport: false } })) }), "no_viewport", "speed"],
    ["no booking: the page source before the site", with_({ tech: done(patch(soundTech(), { booking: [] })), site: done(patch(soundSite(), { conversion: { booking: [] } })) }), "no_booking", "tech"],
  ])("%s", (_name, checks, id, check) => {
    const found = run(checks, { bookingMatters: true }).filter((f) => f.id === id);
    expect(found).toHaveLength(1);
    expect(found[0]!.check).toBe(check);
  });

  test("higher value first, then high before medium before low, then the rules' order", () => {
    const checks = with_({
      history: done({ ...soundHistory(), lastChange: NOW - 5 * YEAR }), // high 64
      email: done(patch(soundEmail(), { dmarcProblem: "missing" })), // medium 64
      site: done(patch(soundSite(), { conversion: { tel: false, phoneShown: false, social: [] }, seo: { h1: 0 } })), // medium 64, low 30, low 36
    });
    expect(run(checks).map((f) => `${f.id} ${f.severity} ${f.value}`)).toEqual([
      "stale_site high 64",
      "no_phone_on_site medium 64",
      "no_dmarc medium 64",
      "no_h1 low 36",
      "no_social_links low 30",
    ]);
  });

  test("the comparison alone", () => {
    const f = (id: string, severity: Finding["severity"], value: number): Finding => ({ id, check: "site", severity, value });
    const list = [f("a", "low", 50), f("b", "high", 40), f("c", "medium", 50), f("d", "high", 50)];
    expect([...list].sort(compareFindings).map((x) => x.id)).toEqual(["d", "c", "a", "b"]);
  });
});

describe("stored checks are outside input", () => {
  test.each([
    ["checks that aren't an object", "nonsense"],
    ["a check without a status", { site: { data: soundSite() } }],
    ["a done check without data", { site: { status: "done" }, speed: { status: "done", data: [] } }],
    ["records of the wrong types", { site: done({ https: "yes", security: 3, seo: [], conversion: "none" }), speed: done({ performance: "12", audits: { viewport: "0" } }), tech: done({ flags: "old_php" }), email: done({ mxProblem: 1 }), history: done({ lastChange: "2001" }) }],
    ["an inherited check name", Object.create({ site: failed("dns") })],
  ])("%s: nothing found, nothing thrown", (_name, checks) => {
    expect(findings(checks, OPTIONS)).toEqual([]);
  });
});
