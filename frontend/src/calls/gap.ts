// The sentence a call opens on: the one thing about the business worth
// phoning for, said plainly. The first rule that fits wins.

import { t } from "../i18n/i18n.ts";
import { categoryById } from "../scan/records.ts";
import type { ScoredBusiness } from "../scoring/index.ts";

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null;
}

function text(v: unknown): string {
  return typeof v === "string" ? v.trim() : "";
}

/** The category in lower case, one and many ("dentist", "dentists"). */
export function categoryWords(category: unknown): { one: string; many: string } {
  const c = categoryById(text(category));
  if (!c) return { one: t("business"), many: t("businesses") };
  return { one: t(c.label).toLowerCase(), many: t(c.plural).toLowerCase() };
}

/**
 * Why a homepage didn't load, in a few words that fit inside a sentence:
 * one for each error word of the homepage check.
 */
export function failureWords(site: Obj): string {
  const status = typeof site.status === "number" && site.status > 0 ? site.status : 0;
  switch (text(site.error)) {
    case "dns": return t("its domain doesn’t lead anywhere");
    case "timeout": return t("it didn’t answer within 8 seconds");
    case "refused": return t("the server turned the connection away");
    case "tls": return t("its secure connection failed");
    case "http": return status ? t("the server answered with error {0}", status) : t("the server answered with an error");
    case "redirects": return t("it kept redirecting");
    case "not_html": return t("the address doesn’t serve a web page");
    case "blocked": return t("the address points to a private network");
    case "invalid_url": return t("the listed address isn’t a valid web address");
    case "network": return t("the network failed on the way");
    default: return t("it couldn’t be reached");
  }
}

export interface GapInput {
  b: ScoredBusiness & Obj;
  imported: boolean;
  gapKey: string;
}

/** The opening sentence for a real or imported business. */
export function gapSentence({ b, imported, gapKey }: GapInput): string {
  const name = text(b.name);
  const words = categoryWords(b.category);
  const hasSite = text(b.website) !== "";
  const site = obj(b.site);
  if (imported && !hasSite) return t("I’m calling about the online presence of {0} — do you have a website at the moment?", name);
  if (!hasSite) return t("I was looking at {0} online and couldn’t find a website for it — most people searching for a {1} nearby end up booking somewhere else.", name, words.one);
  if (site && site.ok === false) return t("I tried to open the website of {0} and it didn’t load ({1}).", name, failureWords(site));
  if (gapKey === "mobile") return t("I was looking at the website of {0} and it doesn’t adapt to phones, where most local searches happen.", name);
  if (gapKey === "https") return t("I was looking at the website of {0} and it doesn’t load over a secure connection, so browsers mark it “Not secure”.", name);
  if (gapKey === "booking") return t("I was looking at the website of {0} and couldn’t find a way to book online.", name);
  if (imported) return t("I was looking at the website of {0} and had a couple of ideas for it.", name);
  if (gapKey === "hours" || gapKey === "phone") return t("I was looking at {0} on the map and the listing is missing details people check before they visit, like opening hours or a phone number.", name);
  if (gapKey === "reviews") {
    const count = typeof b.reviewCount === "number" ? b.reviewCount : 0;
    return count > 0
      ? t("I was looking at {0} online: most people compare reviews before they pick a {1}, and a few more recent ones would help it stand out.", name, words.one)
      : t("I was looking at {0} online and it has no reviews yet — most people compare reviews before they pick a {1}.", name, words.one);
  }
  return genericSentence(b, words.many);
}

/** The last resort: the business stood out among its neighbours. */
export function genericSentence(b: Obj, many: string): string {
  const name = text(b.name);
  const place = text(b.neighborhood);
  return place ? t("I was looking at {0} around {1}, and {2} stood out.", many, place, name) : t("I was looking at {0} nearby, and {1} stood out.", many, name);
}
