import { describe, expect, test } from "vitest";
import type { Lang } from "../../src/i18n/i18n.ts";
import { ageText, detail, fieldValueText, fix, pitch, secondsText, sectionText, title, type FindingId } from "../../src/audit/findings/index.ts";
import { say } from "../../src/audit/findings/say.ts";
import { SECTION_IDS, type Finding } from "../../src/audit/types.ts";
import { DAY, NOW, YEAR } from "./audit-fixture.ts";

const NAME = "Harbour Dental";
const DOMAIN = "harbour.example";

const x = (id: FindingId, severity: Finding["severity"], details: Partial<Finding> = {}): Finding => ({ id, check: "site", severity, value: 50, ...details });

/** One finding of every id, with the details its rule gives it. */
const EVERY: Readonly<Record<FindingId, Finding>> = {
  no_website: x("no_website", "high", { s: "https://www.facebook.com/harbour/" }),
  domain_dead: x("domain_dead", "high"),
  site_down: x("site_down", "high", { s: "refused" }),
  speed_unreachable: x("speed_unreachable", "medium"),
  slow_mobile: x("slow_mobile", "high", { n: 31, ms: 7200 }),
  mobile_average: x("mobile_average", "medium", { n: 74, s: "2.9 s" }),
  cwv_poor: x("cwv_poor", "high", { s: "LCP", ms: 4100 }),
  slow_desktop: x("slow_desktop", "medium", { n: 41 }),
  no_viewport: x("no_viewport", "high"),
  small_text: x("small_text", "low"),
  low_contrast: x("low_contrast", "low", { n: 4 }),
  no_lang: x("no_lang", "low"),
  images_no_alt: x("images_no_alt", "low", { n: 3, m: 8 }),
  low_accessibility: x("low_accessibility", "low", { n: 61 }),
  noindex: x("noindex", "high"),
  no_title: x("no_title", "medium"),
  no_description: x("no_description", "medium"),
  robots_block: x("robots_block", "high"),
  weak_title: x("weak_title", "low", { s: "Home", n: 4 }),
  weak_description: x("weak_description", "low", { n: 31 }),
  no_h1: x("no_h1", "low"),
  canonical_other: x("canonical_other", "medium", { s: "other.example" }),
  no_local_schema: x("no_local_schema", "medium"),
  no_sitemap: x("no_sitemap", "low"),
  no_social_preview: x("no_social_preview", "low"),
  low_seo: x("low_seo", "low", { n: 66 }),
  no_https: x("no_https", "high"),
  mixed_content: x("mixed_content", "medium", { n: 3 }),
  no_https_redirect: x("no_https_redirect", "medium"),
  cert_invalid: x("cert_invalid", "high", { s: "expired", at: NOW - 3 * DAY }),
  cert_expiring: x("cert_expiring", "high", { n: 5, at: NOW + 5 * DAY, s: "R3" }),
  no_hsts: x("no_hsts", "low"),
  no_booking: x("no_booking", "medium"),
  no_click_to_call: x("no_click_to_call", "medium"),
  no_phone_on_site: x("no_phone_on_site", "medium"),
  no_contact_form: x("no_contact_form", "medium"),
  no_online_ordering: x("no_online_ordering", "medium"),
  no_map: x("no_map", "low"),
  no_social_links: x("no_social_links", "low"),
  phone_mismatch: x("phone_mismatch", "medium", { s: "01632 960999" }),
  address_mismatch: x("address_mismatch", "low", { s: "9 Dock Rd" }),
  no_mx: x("no_mx", "high"),
  spf_plus_all: x("spf_plus_all", "high"),
  no_dmarc: x("no_dmarc", "medium"),
  no_spf: x("no_spf", "medium"),
  spf_broken: x("spf_broken", "medium"),
  dmarc_weak: x("dmarc_weak", "low"),
  old_platform: x("old_platform", "medium", { s: "PHP 7.4" }),
  universal_analytics: x("universal_analytics", "medium"),
  no_analytics: x("no_analytics", "low"),
  old_jquery: x("old_jquery", "low", { s: "1.12.4" }),
  stale_site: x("stale_site", "high", { at: NOW - 6 * YEAR, n: 2012 }),
  old_copyright: x("old_copyright", "low", { n: 2019 }),
};

const texts = (f: Finding, lang: Lang) => ({
  title: title(f, NOW, lang),
  detail: detail(f, DOMAIN, lang),
  fix: fix(f, lang),
  pitch: pitch(f, NAME, NOW, lang),
});

describe("every finding has a title, a detail, a fix and a pitch line, in English and French", () => {
  test.each(Object.values(EVERY).map((f) => [f.id, f] as const))("%s", (_id, f) => {
    const en = texts(f, "en");
    const fr = texts(f, "fr");
    for (const kind of ["title", "detail", "fix", "pitch"] as const) {
      expect(en[kind], `${kind} in English`).not.toBe("");
      // A text missing from the catalogue comes back in English; a placeholder left over means an argument is missing.
      expect(fr[kind], `${kind} in French`).not.toBe(en[kind]);
      for (const text of [en[kind], fr[kind]]) expect(text, kind).not.toMatch(/\{\d\}|undefined|NaN/);
    }
    expect(en.pitch).toContain(NAME);
    expect(fr.pitch).toContain(NAME);
  });

  test("an id this version doesn't know shows as itself, with no other text", () => {
    const f = x("no_website", "low");
    const mystery = { ...f, id: "mystery" };
    expect(texts(mystery, "en")).toEqual({ title: "mystery", detail: "", fix: "", pitch: "" });
  });
});

describe("the texts as written", () => {
  test.each<[string, Finding, string]>([
    ["slow on phones", x("slow_mobile", "high", { n: 49 }), "Slow on phones: 49/100"],
    ["could be faster", x("mobile_average", "medium", { n: 89 }), "Could be faster on phones: 89/100"],
    ["failing Core Web Vitals", x("cwv_poor", "high"), "Fails Google’s Core Web Vitals"],
    ["Core Web Vitals to improve", x("cwv_poor", "medium"), "Core Web Vitals need work"],
    ["a 71-character title", x("weak_title", "low", { n: 71, s: "t".repeat(71) }), "Page title too long (71 characters)"],
    ["the title Home", x("weak_title", "low", { n: 4, s: "Home" }), "Page title says little"],
    ["a short description", x("weak_description", "low", { n: 49 }), "Meta description too short"],
    ["a long description", x("weak_description", "low", { n: 171 }), "Meta description too long"],
    ["images counted", x("images_no_alt", "low", { n: 3, m: 8 }), "3 of 8 images have no alt text"],
    ["images from PageSpeed", x("images_no_alt", "low", { n: 3 }), "Images without alt text"],
    ["one day left", x("cert_expiring", "high", { n: 1 }), "Certificate expires in 1 day"],
    ["no day left", x("cert_expiring", "high", { n: 0 }), "Certificate expires in 0 days"],
    ["old PHP", x("old_platform", "medium", { s: "PHP 7.4" }), "Runs PHP 7.4, no longer patched"],
    ["old WordPress", x("old_platform", "medium", { s: "WordPress 5.9" }), "Runs WordPress 5.9, several versions behind"],
    ["old jQuery", x("old_jquery", "low", { s: "1.12.4" }), "Old jQuery 1.12.4"],
    ["stale since a year", x("stale_site", "medium", { n: 2015, at: NOW - 2.3 * YEAR }), "Online since 2015, last changed 2 years ago"],
    ["stale, first version unknown", x("stale_site", "high", { at: NOW - 7 * YEAR }), "Last changed 7 years ago"],
    ["old copyright", x("old_copyright", "low", { n: 2019 }), "The footer still says © 2019"],
    ["no HTTPS", x("no_https", "high"), "No HTTPS: browsers say “Not secure”"],
    ["SEO basics", x("low_seo", "low", { n: 66 }), "SEO basics: 66/100"],
  ])("title: %s", (_name, f, expected) => {
    expect(title(f, NOW, "en")).toBe(expected);
  });

  test.each<[string, Finding, string]>([
    ["LCP as PageSpeed wrote it", x("slow_mobile", "high", { n: 30, s: "5.1 s" }), "Main content appears after 5.1 s on a phone (Google PageSpeed)."],
    ["LCP from milliseconds", x("slow_mobile", "high", { n: 30, ms: 6500 }), "Main content appears after 6.5 s on a phone (Google PageSpeed)."],
    ["a dead domain", x("domain_dead", "high"), "DNS has no record of harbour.example, so visitors get an error."],
    ["a stale site", x("stale_site", "high", { at: Date.UTC(2019, 2, 9) }), "Last change the Internet Archive saw: March 2019."],
    ["SPF +all", x("spf_plus_all", "high"), "Its SPF record ends with +all."],
    ["a social page only", x("no_website", "high", { s: "https://www.facebook.com/harbour/" }), "Only a social page: facebook.com/harbour"],
    ["no website at all", x("no_website", "high"), "No website is listed for this business."],
    ["real visitors' INP", x("cwv_poor", "high", { s: "INP", ms: 1250 }), "Real visitors wait 1,250 ms for the page to react to a tap or click (Google’s visitor data)."],
    ["real visitors' layout shift", x("cwv_poor", "high", { s: "CLS", ms: 27 }), "The page jumps around as it loads for real visitors: layout shift 0.27 (Google’s visitor data)."],
    ["a certificate's end", x("cert_expiring", "high", { n: 5, at: Date.UTC(2026, 5, 20) }), "The security certificate ends on June 20, 2026; after that, browsers show a warning instead of the site."],
  ])("detail: %s", (_name, f, expected) => {
    expect(detail(f, DOMAIN, "en")).toBe(expected);
  });

  test.each<[FindingId, string]>([
    ["no_https", "Install a certificate (most hosts include one) and send every visit to https://."],
    ["spf_broken", "Keep a single SPF record that ends with ~all or -all and needs 10 DNS lookups or fewer."],
    ["weak_title", "Rewrite the title: business name, main service and city, under 60 characters."],
    ["no_dmarc", "Add a DMARC record: start with p=none and reports, then move to quarantine."],
    ["cwv_poor", "Fix what slows the main content (large images, a slow server, blocking scripts); Google’s visitor data catches up within 28 days."],
  ])("fix: %s", (id, expected) => {
    expect(fix(EVERY[id], "en")).toBe(expected);
  });

  test.each<[FindingId, string]>([
    ["no_click_to_call", "Harbour Dental shows its phone number as plain text, so visitors on a phone can't call it with a tap."],
    ["no_contact_form", "Visitors to Harbour Dental can't write to the business: the site shows no email address and no contact form."],
    ["old_jquery", "Harbour Dental still loads jQuery 1.12.4, from before jQuery 3 (2016)."],
    ["stale_site", "Harbour Dental’s homepage last changed 6 years ago, so visitors may wonder whether the business is still open."],
  ])("pitch: %s", (id, expected) => {
    expect(pitch(EVERY[id], NAME, NOW, "en")).toBe(expected);
  });

  test("French writes its own numbers and dates", () => {
    expect(title(x("slow_mobile", "high", { n: 49 }), NOW, "fr")).toBe("Lent sur téléphone : 49/100");
    expect(detail(x("slow_mobile", "high", { n: 30, ms: 6500 }), DOMAIN, "fr")).toBe("Le contenu principal apparaît après 6,5 s sur téléphone (Google PageSpeed).");
    expect(detail(x("stale_site", "high", { at: Date.UTC(2019, 2, 9) }), DOMAIN, "fr")).toBe("Dernière modification vue par Internet Archive : mars 2019.");
    expect(title(x("stale_site", "medium", { n: 2015, at: NOW - 2.3 * YEAR }), NOW, "fr")).toBe("En ligne depuis 2015, modifié il y a 2 ans");
  });
});

describe("measured values in texts", () => {
  test.each<[Lang, string, number, string]>([
    ["en", "LCP", 2400, "2.4 s"],
    ["en", "LCP", 800, "800 ms"],
    ["en", "LCP", 999, "999 ms"],
    ["en", "LCP", 1000, "1.0 s"],
    ["en", "INP", 1200, "1,200 ms"],
    ["en", "INP", 180, "180 ms"],
    ["en", "CLS", 25, "0.25"],
    ["en", "CLS", 10, "0.1"],
    ["en", "CLS", 0, "0"],
    ["fr", "LCP", 2400, "2,4 s"],
    ["fr", "CLS", 25, "0,25"],
  ])("%s %s %s → %s", (lang, metric, value, expected) => {
    expect(fieldValueText(metric, value, say(lang))).toBe(expected);
  });

  test("seconds keep one decimal", () => {
    expect(secondsText(6000, say("en"))).toBe("6.0 s");
  });

  test.each([
    [10 * DAY, "1 month ago"],
    [46 * DAY, "2 months ago"],
    [364 * DAY, "12 months ago"],
    [365 * DAY, "1 year ago"],
    [2.99 * YEAR, "2 years ago"],
    [-5 * DAY, "1 month ago"],
  ])("an age of %s ms reads %s", (age, expected) => {
    expect(ageText(NOW - age, NOW, say("en"))).toBe(expected);
  });
});

describe("sections", () => {
  test.each(SECTION_IDS.map((id) => [id]))("%s has a name and a description in both languages", (id) => {
    const en = sectionText(id, "en");
    const fr = sectionText(id, "fr");
    expect(en.name).not.toBe("");
    expect(en.description).not.toBe("");
    expect(fr.description).not.toBe(en.description);
  });

  test("as shown", () => {
    expect(sectionText("accessibility", "en")).toEqual({ name: "Accessibility", description: "Google’s accessibility score, page language, image descriptions" });
    expect(sectionText("tech", "en").name).toBe("Technology");
  });
});

describe("a text the audit shares with offers in English", () => {
  // "Last changed {0}" is an offer's date and the audit's age: each keeps its own French.
  test.each<[string, Lang, string]>([
    ["English", "en", "Last changed 7 years ago"],
    ["French, as an age", "fr", "Modifié il y a 7 ans"],
  ])("%s", (_name, language, expected) => {
    expect(title(x("stale_site", "high", { at: NOW - 7 * YEAR }), NOW, language)).toBe(expected);
  });

  test("the offers' French is left as it was", async () => {
    const { translate } = await import("../../src/i18n/i18n.ts");
    expect(translate("fr", "Last changed {0}", ["3 mars 2026"])).toBe("Modifiée le 3 mars 2026");
  });
});
