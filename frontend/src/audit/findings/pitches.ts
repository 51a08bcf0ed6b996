// The pitch line of each finding: one sentence the salesperson can say on
// the phone, naming the business. Sales lines, never client text.

import type { Lang } from "../../i18n/i18n.ts";
import type { Finding } from "../types.ts";
import { isFindingId, type FindingId } from "./sections.ts";
import { say, type Say } from "./say.ts";
import { ageText } from "./values.ts";

type Writer = (f: Finding, v: Say, name: string, now: number) => string;

const PITCHES: Readonly<Record<FindingId, Writer>> = {
  no_website: (_f, v, name) => v.t("{0} has no website of its own, so people who search for it find only its listing or a competitor’s site.", name),
  domain_dead: (_f, v, name) => v.t("The website address {0} lists doesn’t exist any more, so everyone who clicks it gets an error page.", name),
  site_down: (_f, v, name) => v.t("When we checked, {0}’s website didn’t load, so customers who tried it met an error instead.", name),
  speed_unreachable: (_f, v, name) => v.t("Google’s own test couldn’t load {0}’s homepage, a bad sign for how it shows up in search.", name),
  slow_mobile: (f, v, name) => v.t("{0}’s website scores {1}/100 for speed on phones in Google’s test, and slow pages lose visitors before they load.", name, f.n ?? ""),
  mobile_average: (f, v, name) => v.t("{0}’s website scores {1}/100 on phones in Google’s test: not bad, but a faster page keeps more visitors.", name, f.n ?? ""),
  cwv_poor: (_f, v, name) => v.t("Google’s data from real visitors says {0}’s website feels slow, and Google takes that into account in search.", name),
  slow_desktop: (f, v, name) => v.t("Even on a computer, {0}’s website scores only {1}/100 for speed in Google’s test.", name, f.n ?? ""),
  no_viewport: (_f, v, name) => v.t("On a phone, {0}’s website shows as a tiny desktop page that visitors have to pinch and zoom.", name),
  small_text: (_f, v, name) => v.t("Much of the text on {0}’s website is too small to read on a phone without zooming.", name),
  low_contrast: (_f, v, name) => v.t("Some text on {0}’s website is pale against its background and hard to read for many visitors.", name),
  no_lang: (_f, v, name) => v.t("{0}’s website doesn’t declare its language, which trips up screen readers and browser translation.", name),
  images_no_alt: (_f, v, name) => v.t("Images on {0}’s website have no descriptions, so blind visitors and Google can’t tell what they show.", name),
  low_accessibility: (f, v, name) => v.t("{0}’s website scores {1}/100 for accessibility in Google’s test, so some visitors struggle to use it.", name, f.n ?? ""),
  noindex: (_f, v, name) => v.t("{0}’s homepage tells Google not to show it, so people searching for the business won’t find its website.", name),
  no_title: (_f, v, name) => v.t("{0}’s homepage has no title, so Google makes up its own line for it in search results.", name),
  no_description: (_f, v, name) => v.t("{0}’s website gives Google no summary, so search results show whatever scrap of text Google picks.", name),
  robots_block: (_f, v, name) => v.t("{0}’s website tells search engines to stay away, so it can drop out of Google altogether.", name),
  weak_title: (_f, v, name) => v.t("{0}’s homepage title doesn’t say what the business does or where, and it is the first thing people see on Google.", name),
  weak_description: (_f, v, name) => v.t("The summary Google shows for {0}’s website is badly sized, so searchers learn little from it.", name),
  no_h1: (_f, v, name) => v.t("{0}’s homepage has no main heading, so neither visitors nor Google see at once what the business does.", name),
  canonical_other: (_f, v, name) => v.t("{0}’s homepage tells Google to credit another website, which can keep its own site out of search results.", name),
  no_local_schema: (_f, v, name) => v.t("{0}’s website doesn’t give Google its address and hours in the form Google reads for local search.", name),
  no_sitemap: (_f, v, name) => v.t("{0}’s website has no sitemap to help Google find all its pages.", name),
  no_social_preview: (_f, v, name) => v.t("When someone shares {0}’s website, the link shows no picture and no proper title.", name),
  low_seo: (f, v, name) => v.t("{0}’s website scores {1}/100 for search basics in Google’s own test.", name, f.n ?? ""),
  no_https: (_f, v, name) => v.t("Browsers mark {0}’s website “Not secure”, which puts visitors off before they read a word.", name),
  mixed_content: (_f, v, name) => v.t("{0}’s secure pages still pull in files over an insecure connection, which browsers flag or block.", name),
  no_https_redirect: (_f, v, name) => v.t("Visitors who type {0}’s address without https land on an insecure version of the site.", name),
  cert_invalid: (_f, v, name) => v.t("Visitors to {0}’s website get a full-page security warning before they see anything.", name),
  cert_expiring: (f, v, name) =>
    v.tn(f.n ?? 0, "The security certificate of {1}’s website runs out in {0} day; after that visitors get a warning page.", "The security certificate of {1}’s website runs out in {0} days; after that visitors get a warning page.", name),
  no_hsts: (_f, v, name) => v.t("{0}’s website doesn’t tell browsers to always use its secure version.", name),
  no_booking: (_f, v, name) => v.t("Customers can’t book with {0} online; they have to call during opening hours, and many won’t.", name),
  no_click_to_call: (_f, v, name) => v.t("{0} shows its phone number as plain text, so visitors on a phone can't call it with a tap.", name),
  no_phone_on_site: (_f, v, name) => v.t("Visitors to {0}’s website can’t find a phone number to call.", name),
  no_contact_form: (_f, v, name) => v.t("Visitors to {0} can't write to the business: the site shows no email address and no contact form.", name),
  no_online_ordering: (_f, v, name) => v.t("{0} takes no orders through its website, so hungry customers order from a competitor that does.", name),
  no_map: (_f, v, name) => v.t("{0}’s website shows no map, so new customers have to work out the way themselves.", name),
  no_social_links: (_f, v, name) => v.t("{0}’s website doesn’t link to its social profiles, so visitors miss its reviews, photos and news.", name),
  phone_mismatch: (_f, v, name) => v.t("{0}’s website and its listing show different phone numbers, which confuses callers and Google.", name),
  address_mismatch: (_f, v, name) => v.t("{0}’s website gives a different address than its listing, which can send customers to the wrong place.", name),
  no_mx: (_f, v, name) => v.t("Email sent to {0}’s own domain bounces: customers who write to it get an error back.", name),
  spf_plus_all: (_f, v, name) => v.t("{0}’s email settings let anyone send mail in its name, an open door for scammers.", name),
  no_dmarc: (_f, v, name) => v.t("Without DMARC, {0}’s emails are more likely to land in spam and easier to fake.", name),
  no_spf: (_f, v, name) => v.t("{0}’s domain doesn’t say who may send its email, so its messages are more likely to be marked as spam.", name),
  spf_broken: (_f, v, name) => v.t("{0}’s email settings contain an error, so its emails may go to spam.", name),
  dmarc_weak: (_f, v, name) => v.t("{0}’s email protection only watches; it doesn’t stop fake mail sent in its name.", name),
  old_platform: (f, v, name) => v.t("{0}’s website runs {1}, an outdated version that attackers look for.", name, f.s ?? ""),
  universal_analytics: (_f, v, name) => v.t("{0}’s website still uses Google’s retired analytics, so nobody knows how many visitors it gets.", name),
  no_analytics: (_f, v, name) => v.t("{0} can’t see how many people visit its website or what they do there.", name),
  old_jquery: (f, v, name) => v.t("{0} still loads jQuery {1}, from before jQuery 3 (2016).", name, f.s ?? ""),
  stale_site: (f, v, name, now) =>
    f.at !== undefined
      ? v.t("{0}’s homepage last changed {1}, so visitors may wonder whether the business is still open.", name, ageText(f.at, now, v))
      : v.t("{0}’s homepage hasn’t changed in years, so visitors may wonder whether the business is still open.", name),
  old_copyright: (f, v, name) => v.t("{0}’s website still says © {1} at the bottom, as if nobody has looked after it since.", name, f.n ?? ""),
};

/** The pitch line of a finding for the business `name`; empty for an id this version doesn't know. */
export function pitch(f: Finding, name: string, now: number, language?: Lang): string {
  return isFindingId(f.id) ? PITCHES[f.id](f, say(language), name, now) : "";
}
