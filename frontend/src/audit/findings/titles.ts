// The title of each finding: what the user reads first, in a few words.

import type { Lang } from "../../i18n/i18n.ts";
import type { Finding } from "../types.ts";
import { isFindingId, type FindingId } from "./sections.ts";
import { say, type Say } from "./say.ts";
import { TITLE_MAX } from "./rules-site.ts";
import { ageText } from "./values.ts";

type Writer = (f: Finding, v: Say, now: number) => string;

const n = (f: Finding) => f.n ?? "";
const s = (f: Finding) => f.s ?? "";

const TITLES: Readonly<Record<FindingId, Writer>> = {
  no_website: (_f, v) => v.t("No website"),
  domain_dead: (_f, v) => v.t("The website address doesn’t exist"),
  site_down: (_f, v) => v.t("The website didn’t load"),
  speed_unreachable: (_f, v) => v.t("Google couldn’t load the homepage"),
  slow_mobile: (f, v) => v.t("Slow on phones: {0}/100", n(f)),
  mobile_average: (f, v) => v.t("Could be faster on phones: {0}/100", n(f)),
  cwv_poor: (f, v) => (f.severity === "high" ? v.t("Fails Google’s Core Web Vitals") : v.t("Core Web Vitals need work")),
  slow_desktop: (f, v) => v.t("Slow on computers: {0}/100", n(f)),
  no_viewport: (_f, v) => v.t("Doesn’t fit phone screens"),
  small_text: (_f, v) => v.t("Text too small on phones"),
  low_contrast: (_f, v) => v.t("Hard-to-read text contrast"),
  no_lang: (_f, v) => v.t("Page language not set"),
  images_no_alt: (f, v) => (f.m !== undefined ? v.t("{0} of {1} images have no alt text", n(f), f.m) : v.t("Images without alt text")),
  low_accessibility: (f, v) => v.t("Accessibility: {0}/100", n(f)),
  noindex: (_f, v) => v.t("Hidden from Google (noindex)"),
  no_title: (_f, v) => v.t("No page title"),
  no_description: (_f, v) => v.t("No meta description"),
  robots_block: (_f, v) => v.t("robots.txt blocks search engines"),
  weak_title: (f, v) => ((f.n ?? 0) > TITLE_MAX ? v.t("Page title too long ({0} characters)", n(f)) : v.t("Page title says little")),
  weak_description: (f, v) => ((f.n ?? 0) < 50 ? v.t("Meta description too short") : v.t("Meta description too long")),
  no_h1: (_f, v) => v.t("No main heading (H1)"),
  canonical_other: (_f, v) => v.t("Canonical link points to another site"),
  no_local_schema: (_f, v) => v.t("No local business data for Google"),
  no_sitemap: (_f, v) => v.t("No sitemap"),
  no_social_preview: (_f, v) => v.t("No preview when shared"),
  low_seo: (f, v) => v.t("SEO basics: {0}/100", n(f)),
  no_https: (_f, v) => v.t("No HTTPS: browsers say “Not secure”"),
  mixed_content: (_f, v) => v.t("Insecure files on a secure page"),
  no_https_redirect: (_f, v) => v.t("http:// doesn’t redirect to HTTPS"),
  cert_invalid: (_f, v) => v.t("Security certificate doesn’t work"),
  cert_expiring: (f, v) => v.tn(f.n ?? 0, "Certificate expires in {0} day", "Certificate expires in {0} days"),
  no_hsts: (_f, v) => v.t("No HSTS header"),
  no_booking: (_f, v) => v.t("No booking tool detected"),
  no_click_to_call: (_f, v) => v.t("Phone number isn’t tap-to-call"),
  no_phone_on_site: (_f, v) => v.t("No phone number on the site"),
  no_contact_form: (_f, v) => v.t("No contact form or email link"),
  no_online_ordering: (_f, v) => v.t("No online ordering"),
  no_map: (_f, v) => v.t("No map or directions"),
  no_social_links: (_f, v) => v.t("No social links"),
  phone_mismatch: (_f, v) => v.t("Phone differs from the listing"),
  address_mismatch: (_f, v) => v.t("Address differs from the listing"),
  no_mx: (_f, v) => v.t("Can’t receive email"),
  spf_plus_all: (_f, v) => v.t("Anyone can send email as this domain"),
  no_dmarc: (_f, v) => v.t("No DMARC: mail may land in spam"),
  no_spf: (_f, v) => v.t("No SPF record"),
  spf_broken: (_f, v) => v.t("The SPF record is broken"),
  dmarc_weak: (_f, v) => v.t("DMARC only monitors"),
  old_platform: (f, v) => (s(f).startsWith("PHP") ? v.t("Runs {0}, no longer patched", s(f)) : v.t("Runs {0}, several versions behind", s(f))),
  universal_analytics: (_f, v) => v.t("Only old Google Analytics code"),
  no_analytics: (_f, v) => v.t("No analytics: visits aren’t measured"),
  old_jquery: (f, v) => v.t("Old jQuery {0}", s(f)),
  stale_site: (f, v, now) => {
    const age = f.at === undefined ? "" : ageText(f.at, now, v);
    return f.n !== undefined ? v.t("Online since {0}, last changed {1}", f.n, age) : v.t("Last changed {0}", age);
  },
  old_copyright: (f, v) => v.t("The footer still says © {0}", n(f)),
};

/** The title of a finding; an id this version doesn't know shows as itself. */
export function title(f: Finding, now: number, language?: Lang): string {
  return isFindingId(f.id) ? TITLES[f.id](f, say(language), now) : f.id;
}
