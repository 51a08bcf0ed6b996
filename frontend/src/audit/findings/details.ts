// The detail of each finding: what was found on this site, in one or two
// plain sentences.

import type { Lang } from "../../i18n/i18n.ts";
import type { Finding } from "../types.ts";
import { isFindingId, type FindingId } from "./sections.ts";
import { say, type Say } from "./say.ts";
import { fieldValueText, secondsText } from "./values.ts";

type Writer = (f: Finding, v: Say, domain: string) => string;

/** A social page's address as people say it: no scheme, "www." or final "/". */
export function shortAddress(address: string): string {
  return address.trim().replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").replace(/^www\./i, "").replace(/\/+$/, "");
}

function siteDownReason(word: string, v: Say): string {
  switch (word) {
    case "refused": return v.t("the server refused the connection");
    case "http": return v.t("the server answered with an error");
    case "redirects": return v.t("the address redirects too many times");
    case "not_html": return v.t("the address doesn’t serve a web page");
    case "tls": return v.t("the secure connection failed");
    case "timeout": return v.t("it didn’t answer in time");
    default: return v.t("it couldn’t be reached");
  }
}

/** Where the main content appears, as PageSpeed wrote it or from its milliseconds. */
function lcpText(f: Finding, v: Say): string {
  if (f.s) return f.s;
  return f.ms !== undefined ? secondsText(f.ms, v) : "";
}

function speedDetail(f: Finding, v: Say): string {
  const lcp = lcpText(f, v);
  return lcp ? v.t("Main content appears after {0} on a phone (Google PageSpeed).", lcp) : v.t("Google PageSpeed scores the homepage {0}/100 on a phone.", f.n ?? "");
}

function fieldDetail(f: Finding, v: Say): string {
  if (f.ms === undefined) return v.t("Google’s data from real visitors on Chrome rates the site slow.");
  const value = fieldValueText(f.s ?? "", f.ms, v);
  if (f.s === "INP") return v.t("Real visitors wait {0} for the page to react to a tap or click (Google’s visitor data).", value);
  if (f.s === "CLS") return v.t("The page jumps around as it loads for real visitors: layout shift {0} (Google’s visitor data).", value);
  return v.t("Real visitors see the main content after {0} (Google’s visitor data).", value);
}

const DETAILS: Readonly<Record<FindingId, Writer>> = {
  no_website: (f, v) => (f.s ? v.t("Only a social page: {0}", shortAddress(f.s)) : v.t("No website is listed for this business.")),
  domain_dead: (_f, v, domain) => v.t("DNS has no record of {0}, so visitors get an error.", domain),
  site_down: (f, v, domain) => v.t("The homepage of {0} didn’t load when we checked: {1}.", domain, siteDownReason(f.s ?? "", v)),
  speed_unreachable: (_f, v, domain) => v.t("Google PageSpeed couldn’t load the homepage of {0}, so Google may have trouble reading it too.", domain),
  slow_mobile: (f, v) => speedDetail(f, v),
  mobile_average: (f, v) => speedDetail(f, v),
  cwv_poor: (f, v) => fieldDetail(f, v),
  slow_desktop: (f, v) => v.t("Google PageSpeed scores the homepage {0}/100 on a computer.", f.n ?? ""),
  no_viewport: (_f, v) => v.t("The homepage has no viewport setting, so phones show it as a shrunken desktop page."),
  small_text: (_f, v) => v.t("Google PageSpeed finds much of the text too small to read on a phone."),
  low_contrast: (f, v) =>
    f.n
      ? v.tn(f.n, "{0} place on the homepage has text too faint against its background (Google PageSpeed).", "{0} places on the homepage have text too faint against their background (Google PageSpeed).")
      : v.t("Some text on the homepage is too faint against its background (Google PageSpeed)."),
  no_lang: (_f, v) => v.t("The page doesn’t say what language it is in, so screen readers and translation tools have to guess."),
  images_no_alt: (_f, v) => v.t("Screen readers skip these images and search engines can’t tell what they show."),
  low_accessibility: (f, v) => v.t("Google PageSpeed scores the homepage’s accessibility {0}/100.", f.n ?? ""),
  noindex: (_f, v) => v.t("The homepage tells search engines not to list it (a noindex tag or header), so it can’t appear on Google."),
  no_title: (_f, v) => v.t("The homepage has no title, the line Google shows as the link in search results."),
  no_description: (_f, v) => v.t("The homepage has no meta description, so Google picks a snippet of text to show under the link."),
  robots_block: (_f, v) => v.t("The site’s robots.txt tells search engines not to read the homepage."),
  weak_title: (f, v) =>
    f.s ? v.t("The homepage title reads “{0}”: it should say who the business is, what it does and where.", f.s) : v.t("The homepage title doesn’t say who the business is, what it does and where."),
  weak_description: (f, v) =>
    (f.n ?? 0) < 50
      ? v.t("The meta description has only {0} characters, too few to say what the business offers.", f.n ?? 0)
      : v.t("The meta description has {0} characters, so Google cuts it off.", f.n ?? 0),
  no_h1: (_f, v) => v.t("The homepage has no main heading (H1) telling visitors and search engines what the page is about."),
  canonical_other: (f, v) => (f.s ? v.t("The homepage tells Google that its real address is on {0}, so Google may list that site instead.", f.s) : v.t("The homepage tells Google that its real address is on another site, so Google may list that site instead.")),
  no_local_schema: (_f, v) => v.t("The pages we read carry no local business data (name, address, hours) for Google to read."),
  no_sitemap: (_f, v) => v.t("No sitemap was found, so search engines may miss pages of the site."),
  no_social_preview: (_f, v) => v.t("The homepage has no Open Graph tags, so a link shared on Facebook or WhatsApp shows no picture or proper title."),
  low_seo: (f, v) => v.t("Google PageSpeed scores the homepage’s search basics {0}/100.", f.n ?? ""),
  no_https: (_f, v) => v.t("The website loads over plain http://, so browsers mark it “Not secure” and forms are sent unprotected."),
  mixed_content: (f, v) =>
    f.n
      ? v.tn(f.n, "{0} file on the secure page still loads over http://, so browsers may block it or warn.", "{0} files on the secure page still load over http://, so browsers may block them or warn.")
      : v.t("Some files on the secure page still load over http://, so browsers may block them or warn."),
  no_https_redirect: (_f, v) => v.t("Typing the address with http:// keeps visitors on the insecure version instead of sending them to https://."),
  cert_invalid: (f, v) => (f.s ? v.t("Browsers refuse the website’s security certificate ({0}) and show visitors a warning page.", f.s) : v.t("Browsers refuse the website’s security certificate and show visitors a warning page.")),
  cert_expiring: (f, v) => (f.at !== undefined ? v.t("The security certificate ends on {0}; after that, browsers show a warning instead of the site.", v.date(f.at)) : v.t("The security certificate ends soon; after that, browsers show a warning instead of the site.")),
  no_hsts: (_f, v) => v.t("The site doesn’t tell browsers to always use HTTPS, so a first visit can still go over plain http."),
  no_booking: (_f, v) => v.t("We found no online booking service or booking link on the pages we read."),
  no_click_to_call: (_f, v) => v.t("The phone number is shown as plain text, so visitors on a phone have to copy it to call."),
  no_phone_on_site: (_f, v) => v.t("We found no phone number on the pages we read."),
  no_contact_form: (_f, v) => v.t("We found no contact form and no email link on the pages we read."),
  no_online_ordering: (_f, v) => v.t("We found no online ordering service or ordering link on the pages we read."),
  no_map: (_f, v) => v.t("We found no map or directions link on the pages we read."),
  no_social_links: (_f, v) => v.t("We found no links to social media profiles on the pages we read."),
  phone_mismatch: (f, v) => v.t("The website shows {0}, not the phone number on the listing.", f.s ?? ""),
  address_mismatch: (f, v) => v.t("The website shows the address “{0}”, which differs from the listing.", f.s ?? ""),
  no_mx: (_f, v, domain) => v.t("{0} has no mail server (MX record), so email sent to its addresses bounces.", domain),
  spf_plus_all: (_f, v) => v.t("Its SPF record ends with +all."),
  no_dmarc: (_f, v, domain) => v.t("{0} has no DMARC record, so mailbox providers get no instructions about fake mail sent in its name.", domain),
  no_spf: (_f, v, domain) => v.t("{0} has no SPF record listing who may send its mail, so its emails look less trustworthy.", domain),
  spf_broken: (_f, v, domain) => v.t("The SPF record of {0} has a fault (several records, too many lookups or no clear ending), so mailbox providers may ignore it.", domain),
  dmarc_weak: (_f, v, domain) => v.t("The DMARC record of {0} only asks for reports and doesn’t tell mailbox providers to stop fake mail.", domain),
  old_platform: (f, v) => ((f.s ?? "").startsWith("PHP") ? v.t("The website runs {0}, which no longer gets security fixes.", f.s ?? "") : v.t("The website runs {0}; newer versions fix security holes.", f.s ?? "")),
  universal_analytics: (_f, v) => v.t("The site still carries Universal Analytics code, which Google switched off in 2023, so no visits are recorded."),
  no_analytics: (_f, v) => v.t("We found no analytics tool on the homepage, so nobody can tell how many people visit or where they come from."),
  old_jquery: (f, v) => v.t("The site loads jQuery {0}, a version with known security problems.", f.s ?? ""),
  stale_site: (f, v) => (f.at !== undefined ? v.t("Last change the Internet Archive saw: {0}.", v.monthYear(f.at)) : v.t("The Internet Archive saw no recent change.")),
  old_copyright: (f, v) => v.t("The footer still says © {0}, which makes the site look abandoned.", f.n ?? ""),
};

/** The detail of a finding about `domain`; empty for an id this version doesn't know. */
export function detail(f: Finding, domain: string, language?: Lang): string {
  return isFindingId(f.id) ? DETAILS[f.id](f, say(language), domain) : "";
}
