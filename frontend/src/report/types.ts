// The records of a market report: what the workspace stores (the report and
// its sections) and what is worked out from a market each time it is shown
// (its statistics, never stored). Statistics, texts, the document and the
// report page all speak these types.

import type { Lang } from "../i18n/i18n.ts";

// ---- Stored ----------------------------------------------------------------------

export type SectionKind =
  | "summary" | "overview" | "map" | "competitors" | "density" | "opportunities" | "seo" | "gaps" | "strategy";

/** The kinds in their default order, with their English titles. */
export const SECTION_KINDS: readonly { kind: SectionKind; title: string }[] = [
  { kind: "summary", title: "Executive summary" },
  { kind: "overview", title: "Market overview" },
  { kind: "map", title: "Market map" },
  { kind: "competitors", title: "Competitor landscape" },
  { kind: "density", title: "Business density" },
  { kind: "opportunities", title: "Opportunity rankings" },
  { kind: "seo", title: "SEO recommendations" },
  { kind: "gaps", title: "Market gaps" },
  { kind: "strategy", title: "Strategic recommendations" },
];

export interface SectionRecord {
  id: string;
  kind: SectionKind;
  title: string;
  enabled: boolean;
  /** Plain text; paragraphs are separated by one blank line. */
  body: string;
  generatedAt: number;
  /** Present only when the AI engine wrote the body. */
  ai?: { source: string };
}

export interface ReportBranding {
  whiteLabel: boolean;
  agencyName?: string;
  logoText?: string;
  /** "#rrggbb" only. */
  accent?: string;
}

export type ReportStatus = "draft" | "final";

export interface ReportRecord {
  id: string;
  title: string;
  marketId: string;
  scanId?: string;
  preparedFor: string;
  projectId?: string;
  status: ReportStatus;
  sections: SectionRecord[];
  branding: ReportBranding;
  ownerId: string;
  createdAt: number;
  updatedAt: number;
  views: number;
  sharedAt?: number;
  /** The language the texts are written in; the interface language when absent. */
  lang?: Lang;
}

// ---- Worked out --------------------------------------------------------------------

export type MarketSource = "sample" | "osm" | "google" | "import";

export interface CategoryRow {
  id: string;
  count: number;
  /** Mean of the known ratings, 0 when none. */
  avgRating: number;
  /** Median review count over the businesses with full profile data. */
  medianReviews: number;
}

export interface NeighbourhoodRow {
  name: string;
  count: number;
  avgRating: number;
  /** Sample markets only; null for real ones. */
  demand: number | null;
  gap: number | null;
}

/** One business of a ranking, with what the report prints of it. */
export interface RankedRow {
  id: string;
  name: string;
  category: string;
  rating: number | null;
  reviewCount: number | null;
  score: number;
  tier: "high" | "medium" | "low";
}

/** A competitor of a sample market. */
export interface ThreatRow {
  id: string;
  name: string;
  rating: number | null;
  reviewCount: number | null;
  /** The business's search score, 0–100. */
  localSeo: number;
  /** 0–100. */
  threat: number;
}

/** Below 3.5, below 4, below 4.5, 4.5 and up, no rating. */
export type RatingBuckets = [number, number, number, number, number];

export interface ListingStats {
  noWebsite: number;
  socialOnly: number;
  noHours: number;
  noPhone: number;
  withSite: number;
  checked: number;
  loaded: number;
  unreachable: number;
  noHttps: number;
  noViewport: number;
  bookingApplicable: number;
  noBooking: number;
  staleCopyright: number;
  chains: number;
  fromGoogle: number;
  rated: number;
  noReviews: number;
  fewReviews: number;
  lowRated: number;
  avgRating: number | null;
  medianReviews: number | null;
  ratingBuckets: RatingBuckets;
}

/** A business placed on the report's map. */
export interface MapPoint {
  id: string;
  name: string;
  /** Metres east of the centre. */
  x: number;
  /** Metres south of the centre. */
  y: number;
  score: number;
  tier: "high" | "medium" | "low";
}

export interface MarketStats {
  source: MarketSource;
  total: number;
  areaKm2: number;
  densityPerKm2: number;
  byCategory: CategoryRow[];
  /** Sample markets only. */
  avgRating: number | null;
  medianReviews: number | null;
  withWebsite: number;
  inMapPack: number | null;
  unclaimed: number | null;
  noBooking: number | null;
  slowSites: number | null;
  tiers: { high: number; medium: number; low: number };
  avgScore: number;
  /** The first 10 by the ranking order. */
  topOpportunities: RankedRow[];
  /** Sample markets only; empty for real ones. */
  topThreats: ThreatRow[];
  byNeighborhood: NeighbourhoodRow[];
  ratingBuckets: RatingBuckets | null;
  /** Present for every market whose source is not "sample". */
  osm?: ListingStats;
  /** Every business with finite x/y, for the map (not a field the texts read). */
  points: MapPoint[];
  /** Every score, for the distribution figure. */
  scores: number[];
  /** The tier thresholds the scores were cut at. */
  highAt: number;
  mediumAt: number;
}
