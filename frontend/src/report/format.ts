// How the report writes its numbers, in the report's own language (which may
// differ from the interface's): whole numbers grouped, ratings and densities
// with exactly one decimal, shares as whole percentages, and the scan radius.

import { localeFor, translate, type Lang } from "../i18n/i18n.ts";

const KM_PER_MILE = 1.609344;

type Kind = "whole" | "one" | "upToOne" | "percent";

const OPTIONS: Record<Kind, Intl.NumberFormatOptions> = {
  whole: { maximumFractionDigits: 0 },
  one: { minimumFractionDigits: 1, maximumFractionDigits: 1 },
  upToOne: { minimumFractionDigits: 0, maximumFractionDigits: 1 },
  percent: { style: "percent", maximumFractionDigits: 0 },
};

const formats = new Map<string, Intl.NumberFormat>();

function format(kind: Kind, lang: Lang): Intl.NumberFormat {
  const locale = localeFor(lang);
  const key = `${locale}|${kind}`;
  let f = formats.get(key);
  if (!f) {
    f = new Intl.NumberFormat(locale, OPTIONS[kind]);
    formats.set(key, f);
  }
  return f;
}

// Stored data may hold anything; a figure that isn't a number prints as 0
// rather than "NaN" in a document meant for a client.
function finite(n: number): number {
  return Number.isFinite(n) ? n : 0;
}

/** A count: "1,234" in English, "1 234" (narrow no-break space) in French. */
export function wholeNumber(n: number, lang: Lang): string {
  return format("whole", lang).format(finite(n));
}

/** A rating or a density: always one decimal ("4.0", "0,0"). */
export function oneDecimal(n: number, lang: Lang): string {
  return format("one", lang).format(finite(n));
}

/** `part` as a whole percentage of `total`; an empty total gives 0 %. */
export function share(part: number, total: number, lang: Lang): string {
  return format("percent", lang).format(finite(part) / Math.max(1, finite(total)));
}

/** A distance in km: no decimal when it is whole once rounded to one, else one. */
function distance(km: number, lang: Lang): string {
  return format("upToOne", lang).format(finite(km));
}

/**
 * The scan radius: "2 km", "1.5 km". A market kept in miles still gives km
 * first, so every report reads alike, then its own figure: "3.2 km (2 mi)".
 */
export function radiusText(market: { radiusKm: unknown; unit?: unknown }, lang: Lang): string {
  const km = typeof market.radiusKm === "number" ? market.radiusKm : 0;
  if (market.unit === "mi") return translate(lang, "{0} km ({1} mi)", [distance(km, lang), distance(finite(km) / KM_PER_MILE, lang)]);
  return translate(lang, "{0} km", [distance(km, lang)]);
}
