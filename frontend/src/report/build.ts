// A report as the page shows it: its market, its businesses and their
// statistics, worked out from the workspace as it is now. The page, the body
// writer and the AI's facts all ask for the same statistics, often several
// times for one workspace version, so the last result is kept.

import { lang as interfaceLang, type Lang } from "../i18n/i18n.ts";
import { auditFor, type ScoredBusiness } from "../scoring/index.ts";
import { marketById, type MarketRecord } from "../scan/records.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import type { BodyWriter } from "./operations.ts";
import type { Figures } from "./rewrite.ts";
import { reportBusinesses, marketStats } from "./stats.ts";
import { sectionText } from "./texts.ts";
import type { MarketStats, ReportRecord } from "./types.ts";

export interface ReportData {
  market: MarketRecord | undefined;
  stats: MarketStats;
  /** The report names a scan that no longer exists, so the whole market is used. */
  scanMissing: boolean;
}

let last: { doc: WorkspaceDoc; marketId: string; scanId: string | undefined; day: number; data: ReportData } | null = null;

const DAY = 86_400_000;

/** The report's market and statistics; `now` only matters to the year a copyright notice is judged by. */
export function reportData(doc: WorkspaceDoc, report: Pick<ReportRecord, "marketId" | "scanId">, now: number): ReportData {
  const day = Math.floor(now / DAY);
  if (last && last.doc === doc && last.marketId === report.marketId && last.scanId === report.scanId && last.day === day) return last.data;
  const market = marketById(doc, report.marketId);
  const { businesses, scanMissing } = reportBusinesses(doc, report);
  const stats = marketStats(market, market ? businesses : [], doc.scoring, now, (b) => auditFor(doc, b as unknown as ScoredBusiness));
  const data = { market, stats, scanMissing };
  last = { doc, marketId: report.marketId, scanId: report.scanId, day, data };
  return data;
}

export function reportLang(report: Pick<ReportRecord, "lang">): Lang {
  return report.lang ?? interfaceLang.value;
}

/** The template body of a section, from the workspace as it is at `now`. */
export function bodyWriter(now: () => number): BodyWriter {
  return (doc, report, kind) => {
    const { market, stats } = reportData(doc, report, now());
    return sectionText(kind, market, stats, report.preparedFor, reportLang(report));
  };
}

/** The figures an AI rewrite may use: every number the template texts could print. */
export function figuresOf(data: ReportData): Figures {
  const { stats, market } = data;
  const out: Record<string, number> = {
    businesses: stats.total,
    areaKm2: Math.round(stats.areaKm2),
    densityPerKm2: Math.round(stats.densityPerKm2 * 10) / 10,
    highOpportunity: stats.tiers.high,
    mediumOpportunity: stats.tiers.medium,
    lowOpportunity: stats.tiers.low,
    averageScore: stats.avgScore,
    withWebsite: stats.withWebsite,
    categories: stats.byCategory.length,
    // Thresholds the texts name: reviews, stars, years of a copyright notice.
    fewReviews: 10,
    lowRating: 4,
    staleYears: 2,
  };
  if (market && Number.isFinite(market.radiusKm)) out.radiusKm = market.radiusKm;
  stats.byCategory.forEach((row) => (out[`count_${row.id}`] = row.count));
  stats.topOpportunities.forEach((row, i) => (out[`score_${i + 1}`] = row.score));
  const share = (n: number) => Math.round((100 * n) / Math.max(1, stats.total));
  if (stats.osm) {
    for (const [key, value] of Object.entries(stats.osm)) {
      if (typeof value !== "number") continue;
      out[key] = value;
      out[`${key}Percent`] = share(value);
    }
    if (stats.osm.avgRating !== null) out.averageRating = Math.round(stats.osm.avgRating * 10) / 10;
  }
  for (const key of ["avgRating", "medianReviews", "inMapPack", "unclaimed", "noBooking", "slowSites"] as const) {
    const value = stats[key];
    if (typeof value === "number") {
      out[key] = key === "avgRating" ? Math.round(value * 10) / 10 : value;
      if (key !== "avgRating" && key !== "medianReviews") out[`${key}Percent`] = share(value);
    }
  }
  return out;
}
