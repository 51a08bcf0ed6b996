// A small market report made by hand (not by the statistics code), for the
// document's tests in Node and in Chromium.

import type { MarketRecord } from "../../src/scan/records.ts";
import { SECTION_KINDS, type ListingStats, type MapPoint, type MarketStats, type ReportRecord, type SectionRecord } from "../../src/report/types.ts";

export const HOSTILE_NAME = "<img src=x onerror=alert(1)>";

/** Eleven businesses with coordinates (4 high, 4 medium, 3 low) and one without. */
export const POINTS: MapPoint[] = [
  { id: "b1", name: HOSTILE_NAME, x: -420, y: 310, score: 88, tier: "high" },
  { id: "b2", name: "Quayside Dental", x: 650, y: -120, score: 81, tier: "high" },
  { id: "b3", name: "Harbour Smiles", x: 80, y: 900, score: 77, tier: "high" },
  { id: "b4", name: "Old Town Teeth", x: -1100, y: -600, score: 72, tier: "high" },
  { id: "b5", name: "Bright Clinic", x: 300, y: 250, score: 61, tier: "medium" },
  { id: "b6", name: "Gunwharf Dental", x: -200, y: -700, score: 55, tier: "medium" },
  { id: "b7", name: "Southsea Family Dentist", x: 1200, y: 500, score: 49, tier: "medium" },
  { id: "b8", name: "Pier Road Practice", x: -600, y: 1000, score: 45, tier: "medium" },
  { id: "b9", name: "Castle Dental Care", x: 900, y: -900, score: 30, tier: "low" },
  { id: "b10", name: "Marina Orthodontics", x: -50, y: 60, score: 22, tier: "low" },
  { id: "b11", name: "Eastney Dental", x: 1300, y: -200, score: 12, tier: "low" },
  { id: "b12", name: "No Coordinates Dental", x: Number.NaN, y: 120, score: 35, tier: "low" },
];

const LISTING: ListingStats = {
  noWebsite: 4, socialOnly: 1, noHours: 3, noPhone: 2, withSite: 8, checked: 6, loaded: 5, unreachable: 1,
  noHttps: 2, noViewport: 1, bookingApplicable: 5, noBooking: 3, staleCopyright: 1, chains: 0,
  fromGoogle: 0, rated: 0, noReviews: 0, fewReviews: 0, lowRated: 0, avgRating: null, medianReviews: null,
  ratingBuckets: [0, 0, 0, 0, 12],
};

export function marketStats(extra: Partial<MarketStats> = {}): MarketStats {
  return {
    source: "osm",
    total: 12,
    areaKm2: 7.07,
    densityPerKm2: 1.7,
    byCategory: [{ id: "dentist", count: 9, avgRating: 0, medianReviews: 0 }, { id: "clinic", count: 3, avgRating: 0, medianReviews: 0 }],
    avgRating: null,
    medianReviews: null,
    withWebsite: 8,
    inMapPack: null,
    unclaimed: null,
    noBooking: null,
    slowSites: null,
    tiers: { high: 4, medium: 4, low: 4 },
    avgScore: 52,
    topOpportunities: POINTS.slice(0, 9).map((p) => ({ id: p.id, name: p.name, category: "dentist", rating: null, reviewCount: null, score: p.score, tier: p.tier })),
    topThreats: [],
    byNeighborhood: [{ name: "Old Portsmouth", count: 5, avgRating: 0, demand: null, gap: null }, { name: "", count: 3, avgRating: 0, demand: null, gap: null }],
    ratingBuckets: null,
    osm: LISTING,
    points: POINTS,
    scores: POINTS.map((p) => p.score),
    highAt: 70,
    mediumAt: 40,
    ...extra,
  };
}

export function market(extra: Partial<MarketRecord> = {}): MarketRecord {
  return {
    id: "mk_1", name: "Portsmouth", city: "Portsmouth", region: "Hampshire", address: "Harbour Street, Portsmouth",
    center: { lat: 50.79, lng: -1.1 }, radiusKm: 1.5, unit: "km", categories: ["dentist", "clinic"], placeId: "p1", mapSeed: 1,
    gridAngle: 0, water: "", neighborhoods: [], population: null, households: null, medianIncome: null, createdAt: 0, updatedAt: 0,
    starred: false, source: "osm", ...extra,
  };
}

const BODIES: Partial<Record<SectionRecord["kind"], string>> = {
  summary: "We found 12 dentists and medical clinics within 1.5 km of Harbour Street, Portsmouth.\n\n4 businesses score as high-opportunity leads for the client on these facts.",
  overview: "Portsmouth covers about 7 km² inside the scan radius.\n\nDentists: 9 · Medical clinics: 3.",
  map: "Businesses are plotted at their listed coordinates around Harbour Street, Portsmouth. The map shows positions only, without a street basemap.",
  opportunities: "Of 12 businesses, 4 are high, 4 medium and 4 low opportunity (average score 52).",
  seo: "Search rankings and map-pack positions aren’t in the listings.\n\nRecommended focus: a website for every business without one.",
  strategy: "Start with the 5 businesses that list no website or whose site didn’t load.",
};

export function report(extra: Partial<ReportRecord> = {}): ReportRecord {
  return {
    id: "rp_1",
    title: "Portsmouth Dentists market report",
    marketId: "mk_1",
    preparedFor: "Harbour Dental Group",
    status: "draft",
    sections: SECTION_KINDS.map(({ kind, title }, i) => ({
      id: `rs_${i}`, kind, title, enabled: kind !== "gaps", body: BODIES[kind] ?? `${title} text.`, generatedAt: 0,
      ...(kind === "strategy" ? { ai: { source: "Writer model 2" } } : {}),
    })),
    branding: { whiteLabel: true, agencyName: "Harbour Web", logoText: "HW", accent: "#0f766e" },
    ownerId: "m_1",
    createdAt: Date.UTC(2025, 2, 1),
    updatedAt: Date.UTC(2025, 2, 5, 12),
    views: 0,
    ...extra,
  };
}
