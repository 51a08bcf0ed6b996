// What every part of a report document reads: the report, its market and
// statistics, the words of its language, and its look (accent and brand),
// worked out once and checked once. Stored branding may have been edited by
// hand, so only a "#rrggbb" accent and plain texts get through.

import type { Lang } from "../../i18n/i18n.ts";
import type { MarketRecord } from "../../scan/records.ts";
import { cleanBrandText, cleanColour, MAX_AGENCY_NAME, MAX_LOGO_TEXT } from "../../store/branding.ts";
import type { ListingStats, MarketStats, ReportBranding, ReportRecord } from "../types.ts";
import { inkOf, type Brand } from "../../export/brand.tsx";
import { wordsFor, type Words } from "./words.ts";

export const DEFAULT_ACCENT = "#007aff";
export const PRODUCT_MARK = "BM";
export const PRODUCT_NAME = "Brindlemoor";

export interface ReportDocumentProps {
  report: ReportRecord;
  market: MarketRecord | null | undefined;
  stats: MarketStats;
  lang: Lang;
  /** Stands in for a report whose last change has no usable time. */
  now: number;
}

export type { Brand } from "../../export/brand.tsx";

export interface DocContext {
  report: ReportRecord;
  market: MarketRecord | null;
  stats: MarketStats;
  words: Words;
  accent: string;
  /** The accent darkened where needed so that words in it read on white. */
  accentInk: string;
  brand: Brand;
  imported: boolean;
  /** The listing statistics of a real market; null for sample data. */
  listing: ListingStats | null;
  now: number;
}

export function contextOf({ report, market, stats, lang, now }: ReportDocumentProps): DocContext {
  return {
    report,
    market: market ?? null,
    stats,
    words: wordsFor(lang),
    accent: cleanColour(report.branding?.accent) ?? DEFAULT_ACCENT,
    accentInk: inkOf(cleanColour(report.branding?.accent) ?? DEFAULT_ACCENT),
    brand: brandOf(report.branding),
    imported: stats.source === "import",
    listing: stats.source !== "sample" && stats.osm ? stats.osm : null,
    now,
  };
}

/**
 * The agency's logo text and name when the report is white-labelled and has
 * an agency name (its initials when there is no logo text); the program's
 * own otherwise.
 */
export function brandOf(branding: ReportBranding | undefined): Brand {
  if (branding?.whiteLabel === true) {
    const name = cleanBrandText(branding.agencyName, MAX_AGENCY_NAME);
    if (name) return { mark: cleanBrandText(branding.logoText, MAX_LOGO_TEXT) || initials(name), name };
  }
  return { mark: PRODUCT_MARK, name: PRODUCT_NAME };
}

function initials(name: string): string {
  return name
    .split(" ")
    .map((word) => [...word][0] ?? "")
    .filter((c) => /\p{L}|\p{N}/u.test(c))
    .slice(0, 2)
    .join("")
    .toUpperCase();
}

/** The market's address, else its name. */
export function placeOf(market: MarketRecord | null): string {
  if (!market) return "";
  const address = typeof market.address === "string" ? market.address.trim() : "";
  return address || (typeof market.name === "string" ? market.name.trim() : "");
}

/** The scan radius in metres, or null when there is no scan area to draw. */
export function radiusMetres(ctx: DocContext): number | null {
  const km = ctx.market?.radiusKm;
  return !ctx.imported && typeof km === "number" && Number.isFinite(km) && km > 0 ? km * 1000 : null;
}
