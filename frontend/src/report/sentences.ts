// The pieces every report text is built from: a voice that writes in the
// report's language (not necessarily the interface's), and the sentences
// several sections and the scan summary share.

import { translate, type Lang } from "../i18n/i18n.ts";
import { categoryById, type MarketRecord } from "../scan/records.ts";
import { text } from "./fields.ts";
import { oneDecimal, share, wholeNumber } from "./format.ts";
import type { ListingStats, MarketStats } from "./types.ts";

/** Texts, plurals and numbers in one language. */
export interface Voice {
  readonly lang: Lang;
  /** The text with {0}, {1}, … filled; numbers are written as grouped whole numbers. */
  t(english: string, ...args: ReadonlyArray<string | number>): string;
  /** The first form when `count` is exactly 1; the count (grouped) fills {0}. */
  tn(count: number, one: string, many: string, ...rest: ReadonlyArray<string | number>): string;
  whole(n: number): string;
  one(n: number): string;
  share(part: number, total: number): string;
}

export function voice(lang: Lang): Voice {
  const fill = (args: ReadonlyArray<string | number>) => args.map((a) => (typeof a === "number" ? wholeNumber(a, lang) : a));
  return {
    lang,
    t: (english, ...args) => translate(lang, english, fill(args)),
    tn: (count, one, many, ...rest) => translate(lang, count === 1 ? one : many, fill([count, ...rest])),
    whole: (n) => wholeNumber(n, lang),
    one: (n) => oneDecimal(n, lang),
    share: (part, total) => share(part, total, lang),
  };
}

/** Sentences with the empty ones dropped, joined by single spaces. */
export function sentences(...parts: readonly string[]): string {
  return parts.filter((p) => p !== "").join(" ");
}

/** Paragraphs with the empty ones dropped, separated by one blank line. */
export function paragraphs(...parts: readonly string[]): string {
  return parts.filter((p) => p !== "").join("\n\n");
}

/** The market's address, or its name when the address is empty. */
export function placeOf(market: MarketRecord): string {
  return text(market.address) || text(market.name);
}

/**
 * Who the report is for. An empty name and the default "Internal" (in
 * either language) both read "the client": a sentence saying leads are "for
 * Internal" would go straight to a client.
 */
export function clientName(preparedFor: string, v: Voice): string {
  const name = text(preparedFor);
  const placeholder = name === "" || name === translate("en", "Internal") || name === translate("fr", "Internal");
  return placeholder ? v.t("the client") : name;
}

export function categoryLabel(id: string, v: Voice): string {
  const c = categoryById(id);
  return c ? v.t(c.plural) : id;
}

/** The plural labels of the market's categories: "Dentists, Gyms & studios and Spas". */
export function categoryList(market: MarketRecord, v: Voice): string {
  const ids = Array.isArray(market.categories) ? market.categories.filter((c): c is string => typeof c === "string" && c !== "") : [];
  const labels = ids.map((id) => categoryLabel(id, v));
  if (labels.length === 0) return v.t("businesses");
  if (labels.length === 1) return labels[0]!;
  return v.t("{0} and {1}", labels.slice(0, -1).join(", "), labels[labels.length - 1]!);
}

export function hasRatings(stats: MarketStats): boolean {
  return (stats.osm?.fromGoogle ?? 0) > 0;
}

export function isImported(stats: MarketStats): boolean {
  return stats.source === "import";
}

/** Ratings and review counts of the Google listings; empty without them. */
export function ratingsSentence(osm: ListingStats, v: Voice): string {
  if (osm.fromGoogle <= 0) return "";
  return sentences(
    osm.avgRating === null ? "" : v.tn(osm.rated, "The {0} rated business averages {1}★.", "The {0} rated businesses average {1}★.", v.one(osm.avgRating)),
    osm.fewReviews > 0 ? v.t("{0} have fewer than {1} reviews, {2} none yet.", v.share(osm.fewReviews, osm.fromGoogle), 10, osm.noReviews) : "",
    osm.lowRated > 0 ? v.tn(osm.lowRated, "{0} is rated under 4★.", "{0} are rated under 4★.") : "",
  );
}

/** What the homepage checks found; empty when no business lists a website. */
export function homepageSentence(osm: ListingStats, v: Voice): string {
  if (osm.withSite <= 0) return "";
  if (osm.checked <= 0) return v.t("Homepages weren’t checked — the website check runs in the Brindlemoor Windows app.");
  return sentences(
    v.tn(
      osm.checked,
      "Homepage checked: {0} — {1} didn’t load, {2} without HTTPS, {3} without a mobile viewport tag.",
      "Homepages checked: {0} — {1} didn’t load, {2} without HTTPS, {3} without a mobile viewport tag.",
      osm.unreachable, osm.noHttps, osm.noViewport,
    ),
    osm.bookingApplicable > 0 ? v.t("No online booking found on {0} of {1}.", osm.noBooking, osm.bookingApplicable) : "",
    osm.staleCopyright > 0
      ? v.tn(osm.staleCopyright, "{0} homepage still shows a copyright notice two or more years old.", "{0} homepages still show a copyright notice two or more years old.")
      : "",
  );
}

/** Gaps in the listings, as shares of every business. */
export function listingSentence(osm: ListingStats, total: number, v: Voice): string {
  return v.t(
    "{0} list no website, {1} have no opening hours and {2} no phone number on their listing.",
    v.share(osm.noWebsite, total), v.share(osm.noHours, total), v.share(osm.noPhone, total),
  );
}

/** The strongest leads by name, or nothing when there are none. */
export function strongestLeads(stats: MarketStats, v: Voice): string {
  const names = stats.topOpportunities.slice(0, 3).map((r) => r.name);
  return names.length ? v.t("The strongest leads to approach first are {0}.", names.join(", ")) : "";
}

/** "Of 12 businesses, 3 are high, …": the tier counts and the average score. */
export function tierArgs(stats: MarketStats): number[] {
  return [stats.total, stats.tiers.high, stats.tiers.medium, stats.tiers.low, stats.avgScore];
}
