// The site check's reading of the home page and up to two more pages:
// security, search basics, ways to get in touch, and the listing's match.

import { doneData, num, obj, str, strings, type Obj } from "./read.ts";
import { bookingFound } from "./rules-tech.ts";
import { domainOf } from "./domain.ts";
import { DAY_MS, type RuleContext } from "./context.ts";

const GENERIC_TITLE = /^(home|accueil|welcome|bienvenue|untitled|index|page d'accueil|homepage|start|startseite|inicio|início|home page|my site|mon site)$/iu;

export const TITLE_MAX = 70;
const TITLE_MIN = 10;
const TITLE_KEPT = 90;
const DESCRIPTION_MIN = 50;
const DESCRIPTION_MAX = 170;
const CERT_WARN_DAYS = 21;
const CERT_URGENT_DAYS = 7;
const ALT_MIN_IMAGES = 3;
const ALT_MIN_SHARE = 0.2;

function collapse(s: string): string {
  return s.replace(/\s+/g, " ").trim();
}

function chars(s: string): number {
  return [...s].length;
}

function securityRules(site: Obj, { out, now }: RuleContext): void {
  if (site.https === false) {
    out.add("no_https", "site", "high", 82);
    return;
  }
  if (site.https !== true) return;
  const sec = obj(site.security) ?? {};
  const expires = num(sec.certExpires);
  if (sec.certValid === false) {
    out.add("cert_invalid", "site", "high", 88, { s: str(sec.certProblem), ...(expires === null ? {} : { at: expires }) });
  } else if (expires !== null) {
    const days = Math.floor((expires - now) / DAY_MS);
    if (days <= CERT_WARN_DAYS) {
      const urgent = days <= CERT_URGENT_DAYS;
      out.add("cert_expiring", "site", urgent ? "high" : "medium", urgent ? 80 : 60, { n: Math.max(0, days), at: expires, s: str(sec.certIssuer) });
    }
  }
  // Only a plain "no" counts: null means the probe got no answer on http at all.
  if (sec.httpRedirect === false) out.add("no_https_redirect", "site", "medium", 58);
  const active = Math.max(0, num(sec.mixedActive) ?? 0);
  const passive = Math.max(0, num(sec.mixedPassive) ?? 0);
  if (active > 0) out.add("mixed_content", "site", "medium", 52, { n: active + passive });
  else if (passive > 0) out.add("mixed_content", "site", "low", 40, { n: passive });
  if (sec.hsts === false && sec.certValid === true) out.add("no_hsts", "site", "low", 26);
}

function titleRule(seo: Obj, { out }: RuleContext): void {
  if (typeof seo.title !== "string") return;
  const title = collapse(seo.title);
  if (title === "") {
    out.add("no_title", "site", "medium", 62);
    return;
  }
  const length = chars(title);
  if (length > TITLE_MAX || length < TITLE_MIN || GENERIC_TITLE.test(title.replace(/’/g, "'"))) {
    out.add("weak_title", "site", "low", 40, { s: [...title].slice(0, TITLE_KEPT).join(""), n: length });
  }
}

function descriptionRule(seo: Obj, { out }: RuleContext): void {
  if (typeof seo.description !== "string") return;
  const description = collapse(seo.description);
  if (description === "") {
    out.add("no_description", "site", "medium", 58);
    return;
  }
  const length = num(seo.descriptionLength) ?? chars(description);
  if (length < DESCRIPTION_MIN || length > DESCRIPTION_MAX) out.add("weak_description", "site", "low", 34, { n: length });
}

function seoRules(site: Obj, ctx: RuleContext): void {
  const { out } = ctx;
  if (obj(site.mobile)?.viewport === false) out.add("no_viewport", "site", "high", 74);
  const seo = obj(site.seo);
  if (!seo) return;
  if (seo.noindex === true) out.add("noindex", "site", "high", 92);
  if (seo.robots === "blocks_all") out.add("robots_block", "site", "high", 90);
  titleRule(seo, ctx);
  descriptionRule(seo, ctx);
  if (num(seo.h1) === 0) out.add("no_h1", "site", "low", 36);
  if (seo.canonicalOther === true) out.add("canonical_other", "site", "medium", 70, { s: domainOf(str(seo.canonical)) });
  if (seo.localSchema === false) out.add("no_local_schema", "site", "medium", 56);
  if (seo.sitemap === "missing") out.add("no_sitemap", "site", "low", 32);
  if (seo.og === false && seo.ogImage !== true) out.add("no_social_preview", "site", "low", 34);
  if (typeof seo.lang === "string" && seo.lang.trim() === "") out.add("no_lang", "site", "low", 24);
  const images = num(seo.images) ?? 0;
  const noAlt = num(seo.imagesNoAlt) ?? 0;
  if (images >= ALT_MIN_IMAGES && noAlt / images >= ALT_MIN_SHARE) out.add("images_no_alt", "site", "low", 32, { n: noAlt, m: images });
}

function conversionRules(site: Obj, ctx: RuleContext): void {
  const { out } = ctx;
  const c = obj(site.conversion);
  if (!c) return;
  if (c.tel === false) {
    if (c.phoneShown === true) out.add("no_click_to_call", "site", "medium", 66);
    else out.add("no_phone_on_site", "site", "medium", 64);
  }
  if (c.form === false && c.email === false) out.add("no_contact_form", "site", "medium", 54);
  if (ctx.bookingMatters && !bookingFound(site, doneData(ctx.read, "tech"))) out.add("no_booking", "site", "medium", 66);
  if (ctx.orderingMatters && strings(c.ordering).length === 0 && str(c.orderingUrl) === "") out.add("no_online_ordering", "site", "medium", 62);
  if (c.map === false) out.add("no_map", "site", "low", 38);
  if (Array.isArray(c.social) && strings(c.social).length === 0) out.add("no_social_links", "site", "low", 30);
}

function listingRules(site: Obj, { out }: RuleContext): void {
  const l = obj(site.listing);
  if (!l) return;
  const phones = strings(l.phones);
  if (l.phoneMatch === false && phones.length > 0) out.add("phone_mismatch", "site", "medium", 54, { s: phones[0]! });
  const addresses = strings(l.addresses);
  if (l.addressMatch === false && addresses.length > 0) out.add("address_mismatch", "site", "low", 44, { s: addresses[0]! });
}

export function siteRules(ctx: RuleContext): void {
  const site = doneData(ctx.read, "site");
  if (!site) return;
  securityRules(site, ctx);
  seoRules(site, ctx);
  conversionRules(site, ctx);
  listingRules(site, ctx);
}
