// The short summary a finished scan carries: the same statistics and
// sentences as the market report, in a few lines.

import { lang as interfaceLang, type Lang } from "../i18n/i18n.ts";
import { clock } from "../lib/clock.ts";
import { auditFor, type ScoredBusiness } from "../scoring/index.ts";
import type { BusinessRecord, MarketRecord, ScanRecord } from "../scan/records.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import { text } from "./fields.ts";
import { radiusText } from "./format.ts";
import { hasRatings, homepageSentence, listingSentence, ratingsSentence, sentences, voice } from "./sentences.ts";
import { marketStats } from "./stats.ts";
import type { MarketStats } from "./types.ts";

export function scanSummary(market: MarketRecord, stats: MarketStats, lang: Lang): string {
  const v = voice(lang);
  const radius = radiusText(market, lang);
  const name = text(market.name);
  if (stats.total === 0) return v.t("No matching businesses are listed within {0} of {1}.", radius, name);
  const found = v.tn(stats.total, "Found {0} business within {1} of {2}.", "Found {0} businesses within {1} of {2}.", radius, name);
  const osm = stats.osm;
  if (!osm) return found;
  return sentences(
    found,
    listingSentence(osm, stats.total, v),
    homepageSentence(osm, v),
    hasRatings(stats) ? ratingsSentence(osm, v) : v.t("The listings don’t include ratings, reviews or search rankings, so the scores use only these facts."),
  );
}

/** A market that has gone while its scan ran still has the scan's own area to speak of. */
function marketOfScan(scan: ScanRecord): MarketRecord {
  return { name: text(scan.address) || text(scan.title), radiusKm: scan.radiusKm, unit: scan.unit, categories: scan.categories, source: scan.source } as MarketRecord;
}

/**
 * The scan engine's summary of a finished scan, in the interface language,
 * scored with the workspace's settings as the businesses list scores them.
 */
export function summariseFinishedScan(doc: WorkspaceDoc, market: MarketRecord | undefined, businesses: readonly BusinessRecord[], scan: ScanRecord, now = clock().now()): string {
  const area = market ?? marketOfScan(scan);
  const stats = marketStats(area, businesses, doc.scoring, now, (b) => auditFor(doc, b as unknown as ScoredBusiness));
  return scanSummary(area, stats, interfaceLang.value);
}
