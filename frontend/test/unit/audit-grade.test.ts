import { describe, expect, test } from "vitest";
import {
  change, diagnosis, fnv1a, grade, letterFor, sampleDiagnosis, scoreBand, scoringGroup, sectionsWithEvidence, summary,
} from "../../src/audit/findings/index.ts";
import type { Checks, DiagnosisSummary, Finding, SectionId } from "../../src/audit/types.ts";
import { DAY, NOW, YEAR, done, failed, patch, soundChecks, soundEmail, soundHistory, soundSite, soundSpeed, soundTech } from "./audit-fixture.ts";

const f = (id: string, severity: Finding["severity"] = "medium", value = 50): Finding => ({ id, check: "site", severity, value });
const business = { id: "b1", name: "Harbour Dental", category: "dentist" };
const WEBSITE = "https://www.Harbour.example/";

describe("section scores and the overall score", () => {
  test("three findings, high, medium and low, in one section: round(100 × 0.15 × 0.5 × 0.8) = 6", () => {
    expect(grade([f("noindex", "high"), f("no_title", "medium"), f("no_h1", "low")], ["seo"], true).sections.seo).toBe(6);
  });

  test("a weighted score worked by hand", () => {
    // performance 100 (18), seo 100 (16), security 80 (14), email 50 (10):
    // lost = 14 × 0.2 + 10 × 0.5 = 7.8 of 58 → 100 × (1 − 0.134483) = 86.55 → 87
    const g = grade([f("no_hsts", "low"), f("no_dmarc", "medium")], ["performance", "seo", "security"], true);
    expect(g).toEqual({
      grade: "B", score: 87,
      sections: { performance: 100, seo: 100, security: 80, conversion: null, mobile: null, email: 50, listing: null, accessibility: null, freshness: null, tech: null },
    });
  });

  test("the unrounded section values feed the score", () => {
    // conversion: 0.5 × 0.5 × 0.5 = 0.125 → section 13 (12.5 rounds up); score 100 × 0.125 = 12.5 → 13 would hide a second rounding
    // with security 100 beside it: lost 14 × 0.875 = 12.25 of 28 → 56.25 → 56 (58 if the rounded 13 were used)
    const g = grade([f("no_map"), f("no_contact_form"), f("no_social_links")], ["security"], true);
    expect(g.sections.conversion).toBe(13);
    expect(g.score).toBe(56);
  });

  test.each([
    ["a site that didn't load is capped at 25", [f("site_down", "high")], ["email", "security"], 25, "F"],
    ["no considered section gives no grade", [], [], null, null],
    ["an unknown finding id counts in no section", [f("mystery", "high")], ["seo"], 100, "A"],
  ])("%s", (_name, found, evidence, score, letter) => {
    const g = grade(found, evidence as SectionId[], true);
    expect(g.score).toBe(score);
    expect(g.grade).toBe(letter);
  });

  test.each([
    ["no website", [], false],
    ["a no_website finding", [f("no_website", "high")], true],
    ["a dead domain, whatever else is known", [f("domain_dead", "high")], true],
  ])("F and 0: %s", (_name, found, hasWebsite) => {
    const g = grade(found, ["seo", "email", "security"], hasWebsite);
    expect(g.grade).toBe("F");
    expect(g.score).toBe(0);
    expect(g.sections.performance).toBe(0);
    expect(Object.entries(g.sections).filter(([id]) => id !== "performance").every(([, v]) => v === null)).toBe(true);
  });

  test.each([
    [100, "A"], [90, "A"], [89, "B"], [75, "B"], [74, "C"], [60, "C"], [59, "D"], [40, "D"], [39, "F"], [0, "F"],
  ])("%s is %s", (score, letter) => {
    expect(letterFor(score)).toBe(letter);
  });

  test.each([
    [null, "none"], [undefined, "none"], [Number.NaN, "none"], [100, "good"], [90, "good"], [89, "average"], [50, "average"], [49, "poor"], [0, "poor"],
  ])("the band of %s is %s", (score, band) => {
    expect(scoreBand(score)).toBe(band);
  });
});

describe("sections with evidence", () => {
  const all = ["performance", "seo", "security", "conversion", "mobile", "email", "listing", "accessibility", "freshness", "tech"];
  test.each<[string, Checks, string[]]>([
    ["every check", soundChecks(), all],
    ["phone speed with an SEO score", { speed: done({ performance: 70, seo: 80 }) }, ["performance", "seo", "mobile", "accessibility"]],
    ["phone speed with audits but no scores", { speed: done({ audits: { "is-on-https": { score: 1 } } }) }, ["performance", "seo", "security", "mobile", "accessibility"]],
    ["computer speed only", { desktop: done({ performance: 70 }) }, ["performance"]],
    ["the page source", { tech: done(soundTech()) }, ["security", "mobile", "tech"]],
    ["the site, listing unknown", { site: done(patch(soundSite(), { listing: { phoneMatch: null, addressMatch: null }, copyrightYear: null })) }, ["seo", "security", "conversion", "mobile"]],
    ["the site with a copyright year and a phone match", { site: done(patch(soundSite(), { listing: { addressMatch: null } })) }, ["seo", "security", "conversion", "mobile", "listing", "freshness"]],
    ["mail and the archive", { email: done(soundEmail()), history: done(soundHistory()) }, ["email", "freshness"]],
    ["failed checks say nothing", { site: failed("timeout"), speed: failed("rate_limited"), email: failed("no_domain") }, []],
  ])("%s", (_name, checks, expected) => {
    expect([...sectionsWithEvidence(checks)].sort()).toEqual([...expected].sort());
  });
});

describe("the diagnosis record", () => {
  test("a full audit: every field of the record", () => {
    const checks = { ...soundChecks(), site: done(patch(soundSite(), { security: { hsts: false } })) } as Checks;
    const d = diagnosis(business, checks, { at: NOW, website: WEBSITE });
    expect(d).toMatchObject({
      v: 2, businessId: "b1", at: NOW, sample: false, website: WEBSITE, domain: "harbour.example", partial: false, updatedAt: NOW,
      findings: [{ id: "no_hsts", check: "site", severity: "low", value: 26 }], grade: "A", score: 97, basis: 4, checksTotal: 6, checksDone: 6,
    });
    expect(d.sections.security).toBe(80);
    expect(d.checks).toEqual(checks);
    expect(d.checks).not.toBe(checks);
  });

  test.each<[string, Checks, boolean]>([
    ["only the mail check done", { email: done(soundEmail()) }, true],
    ["page source, mail and archive: three sections but neither speed nor site data", { tech: done(soundTech()), email: done(soundEmail()), history: done(soundHistory()) }, true],
    ["computer speed only: one section", { desktop: done({ performance: 70 }) }, true],
    ["site data and three sections", { site: done(soundSite()) }, false],
    ["phone speed and four sections", { speed: done(soundSpeed()) }, false],
    ["a site that didn't load, however little else is known", { site: failed("refused"), speed: failed("unreachable") }, false],
    ["a dead domain", { email: failed("no_domain") }, false],
  ])("%s: withheld %s", (_name, checks, withheld) => {
    const d = diagnosis(business, checks, { at: NOW, website: WEBSITE });
    expect(d.grade === null && d.score === null).toBe(withheld);
  });

  test("withheld, the sections with evidence still show", () => {
    const d = diagnosis(business, { email: done(patch(soundEmail(), { dmarcProblem: "missing" })) }, { at: NOW, website: WEBSITE });
    expect(d.sections.email).toBe(50);
    expect(d.sections.performance).toBeNull();
  });

  test("a site that didn't load is graded, capped at 25", () => {
    const d = diagnosis(business, { site: failed("http", { httpStatus: 503 }), speed: failed("unreachable"), email: done(soundEmail()) }, { at: NOW, website: WEBSITE });
    expect(d.findings.map((x) => x.id)).toEqual(["site_down"]);
    expect(d.score).toBe(25);
    expect(d.grade).toBe("F");
  });

  test("the mended refusal: a 403 with PageSpeed rate-limited is not a dead site", () => {
    const checks = { ...soundChecks(), site: failed("http", { httpStatus: 403 }), speed: failed("rate_limited") } as Checks;
    const d = diagnosis(business, checks, { at: NOW, website: WEBSITE });
    expect(d.findings.map((x) => x.id)).not.toContain("site_down");
    expect(d.score).toBe(100);
  });

  test("a business without a website: F and 0 whatever else is known", () => {
    const d = diagnosis({ ...business, osm: { socialPage: "https://facebook.com/harbour" } }, soundChecks(), { at: NOW, website: "  " });
    expect(d).toMatchObject({ grade: "F", score: 0, domain: "", findings: [{ id: "no_website", s: "https://facebook.com/harbour" }] });
  });

  test("the category decides whether booking and ordering matter", () => {
    const checks = { site: done(patch(soundSite(), { conversion: { booking: [], ordering: [] } })) } as Checks;
    const idsFor = (category: string) => diagnosis({ ...business, category }, checks, { at: NOW, website: WEBSITE }).findings.map((x) => x.id);
    expect(idsFor("dentist")).toEqual(["no_booking"]);
    expect(idsFor("restaurant")).toEqual(["no_booking", "no_online_ordering"]);
    expect(idsFor("bakery")).toEqual(["no_online_ordering"]);
    expect(idsFor("law")).toEqual([]);
  });

  test("counts: basis over speed, email, tech and history; skipped checks left out of the total", () => {
    const checks: Checks = {
      speed: done(soundSpeed()), desktop: { status: "timeout", at: NOW }, email: failed("offline"),
      tech: { status: "skipped", reason: "not_run", at: NOW }, site: done(soundSite()), history: done(soundHistory()),
    };
    expect(diagnosis(business, checks, { at: NOW, website: WEBSITE })).toMatchObject({ basis: 2, checksTotal: 5, checksDone: 3 });
  });

  test("an address audit has no business id; a rebuilt record keeps its time and takes the new one as updatedAt", () => {
    const d = diagnosis({ category: "retail" }, { site: done(soundSite()) }, { at: NOW - DAY, website: "harbour.example.", partial: true, updatedAt: NOW });
    expect(d).toMatchObject({ businessId: null, at: NOW - DAY, updatedAt: NOW, partial: true, domain: "harbour.example" });
  });

  test.each([
    ["https://WWW.Harbour.Example./path?q=1", "harbour.example"],
    ["www.www.harbour.example", "www.harbour.example"],
    ["shop.harbour.example", "shop.harbour.example"],
    ["not a url at all", ""],
  ])("the domain of %s is %s", (website, domain) => {
    expect(diagnosis(business, {}, { at: NOW, website }).domain).toBe(domain);
  });

  test("the time of the diagnosis is the rules' now", () => {
    const checks = { history: done({ ...soundHistory(), lastChange: NOW - 2.1 * YEAR }) } as Checks;
    expect(diagnosis(business, checks, { at: NOW, website: WEBSITE }).findings.map((x) => x.id)).toEqual(["stale_site"]);
    expect(diagnosis(business, checks, { at: NOW - 0.2 * YEAR, website: WEBSITE }).findings).toEqual([]);
  });
});

describe("summary and change", () => {
  const d = diagnosis(business, { ...soundChecks(), site: done(patch(soundSite(), { seo: { h1: 0 }, conversion: { map: false } })) } as Checks, { at: NOW, website: WEBSITE });

  test("the summary keeps the time, score, grade and each finding's id and severity", () => {
    expect(summary(d)).toEqual({ at: NOW, score: d.score, grade: d.grade, findings: [{ id: "no_map", severity: "low" }, { id: "no_h1", severity: "low" }] });
  });

  test.each<[string, unknown, object | null]>([
    ["a previous audit", { at: NOW - 30 * DAY, score: 80, grade: "B", findings: [{ id: "no_h1", severity: "low" }, { id: "no_https", severity: "high" }] }, { since: NOW - 30 * DAY, delta: 14, prevGrade: "B", added: ["no_map"], fixed: ["no_https"] }],
    ["a previous audit without a grade", { at: 5, score: null, grade: null, findings: [] }, { since: 5, delta: null, prevGrade: null, added: ["no_map", "no_h1"], fixed: [] }],
    ["a malformed stored summary", { at: "x", score: "80", grade: "Z", findings: [null, { id: 3 }, { id: "no_h1" }] }, { since: 0, delta: null, prevGrade: null, added: ["no_map"], fixed: [] }],
    ["none", null, null],
  ])("change since %s", (_name, previous, expected) => {
    expect(d.score).toBe(94); // seo and conversion 80: lost 16 × 0.2 + 14 × 0.2 of 100
    expect(change(d, previous as DiagnosisSummary)).toEqual(expected);
  });
});

describe("scoring groups", () => {
  test.each([
    ["no_booking", "booking"], ["no_online_ordering", "booking"], ["no_social_links", "social"], ["no_social_preview", "social"],
    ["no_title", "seo"], ["low_seo", "seo"], ["phone_mismatch", "seo"], ["address_mismatch", "seo"],
    ["no_https", "website"], ["no_map", "website"], ["stale_site", "website"], ["mystery", "website"],
  ])("%s belongs to %s", (id, group) => {
    expect(scoringGroup(id)).toBe(group);
  });
});

describe("the sample diagnosis", () => {
  test.each([
    ["", 0x811c9dc5],
    ["a", 0xe40c292c],
    ["foobar", 0xbf9cf968],
    ["é", fnv1a("\u00e9")],
  ])("FNV-1a of %j", (text, hash) => {
    expect(fnv1a(text)).toBe(hash);
  });

  const sample = { id: "s-dentist-3", name: "Bright Smile", category: "dentist", website: "brightsmile.example", web: { mobileSpeed: 42, mobileFriendly: true, https: true, onlineBooking: false }, seo: { score: 40 } };

  test("the same sample always gets the same audit", () => {
    const a = sampleDiagnosis(sample, NOW);
    expect(sampleDiagnosis({ ...sample }, NOW)).toEqual(a);
    expect(a).toMatchObject({ sample: true, businessId: "s-dentist-3", website: "brightsmile.example", domain: "brightsmile.example" });
    expect(a.score).not.toBeNull();
    // a day later it reads the same: its times are kept relative to the audit's
    const later = sampleDiagnosis(sample, NOW + DAY);
    expect(later.findings).toEqual(a.findings.map((x) => (x.at === undefined ? x : { ...x, at: x.at + DAY })));
    expect(later.score).toBe(a.score);
  });

  test("its sample facts show through: slow on phones, no booking for a dentist", () => {
    const ids = sampleDiagnosis(sample, NOW).findings.map((x) => x.id);
    expect(ids).toContain("slow_mobile");
    expect(ids).toContain("no_booking");
    const fine = sampleDiagnosis({ ...sample, web: { mobileSpeed: 97, mobileFriendly: true, https: true, onlineBooking: true } }, NOW).findings.map((x) => x.id);
    expect(fine).not.toContain("slow_mobile");
    expect(fine).not.toContain("no_booking");
  });

  test("other samples spread differently", () => {
    const scores = new Set(["s1", "s2", "s3", "s4", "s5", "s6"].map((id) => JSON.stringify(sampleDiagnosis({ ...sample, id }, NOW).findings)));
    expect(scores.size).toBeGreaterThan(1);
  });

  test("a sample without a website gets F and 0", () => {
    expect(sampleDiagnosis({ ...sample, website: "" }, NOW)).toMatchObject({ grade: "F", score: 0, sample: true, findings: [{ id: "no_website" }] });
  });
});
