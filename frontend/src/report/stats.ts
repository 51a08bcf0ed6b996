// The statistics of one market as a report reads them: worked out from the
// businesses each time, never stored. Scoring comes from the scoring module,
// which remembers each business's summary, so a pass over a large market
// scores every business once.

import {
  normaliseScoring, rankBusinesses, summaryFor, type AuditInput, type ScoredBusiness, type ScoreSummary, type ScoringSettings,
} from "../scoring/index.ts";
import { businessesOfMarket, businessesOfScan, scanById, type BusinessRecord, type MarketRecord } from "../scan/records.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import { mean, median, num, obj, text } from "./fields.ts";
import { listingStats, ratingBucket } from "./listing.ts";
import type { CategoryRow, MapPoint, MarketSource, MarketStats, NeighbourhoodRow, RankedRow, RatingBuckets, ThreatRow } from "./types.ts";

const TOP_OPPORTUNITIES = 10;
const TOP_THREATS = 8;
/** Below this many full profiles in the first category, competitors are taken from every category. */
const THREATS_IN_CATEGORY = 3;
const SLOW_MOBILE = 50;
const NEUTRAL_DEMAND = 0.5;

export type AuditOf = (b: BusinessRecord) => AuditInput | null;

// ---- Which businesses ----------------------------------------------------------------

/**
 * The businesses a report covers: its scan's, skipping removed ones, or,
 * without a scan, the whole market's. A scan that no longer exists falls back
 * to the whole market, and says so through `scanMissing`.
 */
export function reportBusinesses(doc: WorkspaceDoc, report: { marketId: string; scanId?: string }): { businesses: BusinessRecord[]; scanMissing: boolean } {
  if (report.scanId) {
    const scan = scanById(doc, report.scanId);
    if (scan) return { businesses: businessesOfScan(doc, scan), scanMissing: false };
    return { businesses: businessesOfMarket(doc, report.marketId), scanMissing: true };
  }
  return { businesses: businessesOfMarket(doc, report.marketId), scanMissing: false };
}

// ---- Reading a market ------------------------------------------------------------------

/** Demonstration data carries no source; anything unknown is still a real market of listings. */
export function marketSource(market: { source?: unknown } | undefined): MarketSource {
  const source = market?.source;
  if (source === undefined || source === null || source === "" || source === "sample") return "sample";
  if (source === "import" || source === "google") return source;
  return "osm";
}

/** Review counts and the rest of a sample profile, all present. */
export function hasFullProfile(b: BusinessRecord): boolean {
  const fields = [b.reviewCount, b.reviewVelocity, b.yearsInBusiness, b.profile, b.seo, b.social, b.sentiment, b.threat];
  return fields.every((v) => v !== undefined && v !== null);
}

function demandOf(b: BusinessRecord): number {
  return num(obj(obj(b.factors)?.demand)?.value) ?? NEUTRAL_DEMAND;
}

// ---- Accumulators ----------------------------------------------------------------------

interface Group {
  count: number;
  ratingSum: number;
  rated: number;
  reviews: number[];
  demandSum: number;
}

function group(map: Map<string, Group>, key: string): Group {
  let g = map.get(key);
  if (!g) {
    g = { count: 0, ratingSum: 0, rated: 0, reviews: [], demandSum: 0 };
    map.set(key, g);
  }
  return g;
}

function addTo(g: Group, b: BusinessRecord, rating: number | null, full: boolean): void {
  g.count++;
  if (rating !== null) {
    g.ratingSum += rating;
    g.rated++;
  }
  if (full) g.reviews.push(num(b.reviewCount) ?? 0);
  g.demandSum += demandOf(b);
}

/** What sample markets add: their search, profile and website fields. */
interface SampleCounts {
  inMapPack: number;
  unclaimed: number;
  noBooking: number;
  slowSites: number;
  buckets: RatingBuckets;
  full: BusinessRecord[];
}

function addSample(s: SampleCounts, b: BusinessRecord, rating: number | null, full: boolean): void {
  if (obj(b.seo)?.inMapPack === true) s.inMapPack++;
  const profile = obj(b.profile);
  if (profile && profile.claimed !== true) s.unclaimed++;
  const web = obj(b.web);
  if (web?.onlineBooking === false) s.noBooking++;
  const speed = num(web?.mobileSpeed);
  if (speed !== null && speed < SLOW_MOBILE) s.slowSites++;
  s.buckets[ratingBucket(rating)]++;
  if (full) s.full.push(b);
}

// ---- Rows --------------------------------------------------------------------------------

function categoryRows(groups: Map<string, Group>): CategoryRow[] {
  const rows = [...groups].map(([id, g]) => ({ id, count: g.count, avgRating: mean(g.ratingSum, g.rated), medianReviews: median(g.reviews) }));
  return rows.sort((a, b) => b.count - a.count);
}

function neighbourhoodRows(groups: Map<string, Group>, total: number, sample: boolean): NeighbourhoodRow[] {
  const fair = Math.max(1, total / Math.max(1, groups.size));
  const rows = [...groups].map(([name, g]): NeighbourhoodRow => {
    const demand = sample ? g.demandSum / g.count : null;
    return { name, count: g.count, avgRating: mean(g.ratingSum, g.rated), demand, gap: demand === null ? null : demand - (0.5 * g.count) / fair };
  });
  return rows.sort((a, b) => (a.gap === null || b.gap === null ? b.count - a.count : b.gap - a.gap));
}

function threatRows(full: readonly BusinessRecord[], firstCategory: string | undefined): ThreatRow[] {
  const inCategory = full.filter((b) => b.category === firstCategory);
  const pool = inCategory.length >= THREATS_IN_CATEGORY ? inCategory : [...full];
  const threat = (b: BusinessRecord) => num(b.threat) ?? 0;
  return pool
    .sort((a, b) => threat(b) - threat(a))
    .slice(0, TOP_THREATS)
    .map((b) => ({ id: b.id, name: String(b.name ?? ""), rating: num(b.rating), reviewCount: num(b.reviewCount), localSeo: num(obj(b.seo)?.score) ?? 0, threat: threat(b) }));
}

function rankedRow(b: BusinessRecord, s: ScoreSummary): RankedRow {
  return { id: b.id, name: String(b.name ?? ""), category: String(b.category ?? ""), rating: num(b.rating), reviewCount: num(b.reviewCount), score: s.score, tier: s.tier };
}

// ---- The statistics ----------------------------------------------------------------------

/** The statistics of no businesses: what a report of a missing market shows. */
export function emptyStats(settings: ScoringSettings = normaliseScoring(null)): MarketStats {
  return {
    source: "sample", total: 0, areaKm2: 0, densityPerKm2: 0, byCategory: [], avgRating: null, medianReviews: null, withWebsite: 0,
    inMapPack: null, unclaimed: null, noBooking: null, slowSites: null, tiers: { high: 0, medium: 0, low: 0 }, avgScore: 0,
    topOpportunities: [], topThreats: [], byNeighborhood: [], ratingBuckets: null, points: [], scores: [],
    highAt: settings.highAt, mediumAt: settings.mediumAt,
  };
}

/**
 * The statistics of a market over `businesses` (see reportBusinesses), under
 * the workspace's scoring settings. `now` is the day scores and copyright
 * years are judged on; `auditOf` gives a business's usable audit record.
 */
export function marketStats(market: MarketRecord | undefined, businesses: readonly BusinessRecord[], scoring: unknown, now: number, auditOf?: AuditOf): MarketStats {
  const settings = normaliseScoring(scoring);
  if (!market) return emptyStats(settings);
  const source = marketSource(market);
  const sample = source === "sample";
  const radius = num(market.radiusKm) ?? 0;
  const areaKm2 = Math.PI * radius * radius;
  const stats = emptyStats(settings);
  const categories = new Map<string, Group>();
  const places = new Map<string, Group>();
  const extra: SampleCounts = { inMapPack: 0, unclaimed: 0, noBooking: 0, slowSites: 0, buckets: [0, 0, 0, 0, 0], full: [] };
  let ratingSum = 0;
  let rated = 0;
  let scoreSum = 0;
  for (const b of businesses) {
    const summary = summaryFor(b as unknown as ScoredBusiness, settings, auditOf ? auditOf(b) : null, now);
    stats.tiers[summary.tier]++;
    stats.scores.push(summary.score);
    scoreSum += summary.score;
    const x = num(b.x);
    const y = num(b.y);
    if (x !== null && y !== null) stats.points.push({ id: b.id, name: String(b.name ?? ""), x, y, score: summary.score, tier: summary.tier } satisfies MapPoint);
    if (text(b.website) !== "") stats.withWebsite++;
    const rating = num(b.rating);
    if (rating !== null) {
      ratingSum += rating;
      rated++;
    }
    const full = hasFullProfile(b);
    addTo(group(categories, String(b.category ?? "")), b, rating, full);
    addTo(group(places, typeof b.neighborhood === "string" ? b.neighborhood : ""), b, rating, full);
    if (sample) addSample(extra, b, rating, full);
  }
  const total = businesses.length;
  Object.assign(stats, {
    source, total, areaKm2, densityPerKm2: areaKm2 > 0 ? total / areaKm2 : 0,
    byCategory: categoryRows(categories),
    byNeighborhood: neighbourhoodRows(places, total, sample),
    avgScore: total > 0 ? Math.round(scoreSum / total) : 0,
    topOpportunities: topOpportunities(businesses, settings, now, auditOf),
  });
  if (sample) {
    Object.assign(stats, {
      avgRating: mean(ratingSum, rated), medianReviews: median(extra.full.map((b) => num(b.reviewCount) ?? 0)),
      inMapPack: extra.inMapPack, unclaimed: extra.unclaimed, noBooking: extra.noBooking, slowSites: extra.slowSites,
      ratingBuckets: extra.buckets, topThreats: threatRows(extra.full, firstCategory(market)),
    });
  } else stats.osm = listingStats(businesses, now);
  return stats;
}

/** The market's first category, which picks the competitors of a sample market. */
export function firstCategory(market: MarketRecord): string | undefined {
  return Array.isArray(market.categories) && typeof market.categories[0] === "string" ? market.categories[0] : undefined;
}

function topOpportunities(businesses: readonly BusinessRecord[], settings: ScoringSettings, now: number, auditOf?: AuditOf): RankedRow[] {
  const audit = (b: BusinessRecord) => (auditOf ? auditOf(b) : null);
  const ranked = rankBusinesses(businesses as unknown as ScoredBusiness[], settings, (b) => audit(b as unknown as BusinessRecord), now);
  return ranked.slice(0, TOP_OPPORTUNITIES).map((sb) => {
    const b = sb as unknown as BusinessRecord;
    return rankedRow(b, summaryFor(sb, settings, audit(b), now));
  });
}
