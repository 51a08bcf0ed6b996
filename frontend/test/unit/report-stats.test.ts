import { beforeEach, describe, expect, test } from "vitest";
import { lang, type Lang } from "../../src/i18n/i18n.ts";
import { oneDecimal, radiusText, share, wholeNumber } from "../../src/report/format.ts";
import { median } from "../../src/report/fields.ts";
import { listingStats } from "../../src/report/listing.ts";
import { marketStats, reportBusinesses } from "../../src/report/stats.ts";
import type { ListingStats, MarketStats } from "../../src/report/types.ts";
import type { BusinessRecord, MarketRecord, SiteFacts } from "../../src/scan/records.ts";
import { FACTOR_KEYS, summaryFor, type ScoredBusiness } from "../../src/scoring/index.ts";
import { freezeNew } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";

// Local noon in mid-June: the current year is 2026 in every time zone.
const NOW = new Date(2026, 5, 15, 12).getTime();

beforeEach(() => {
  lang.value = "en";
});

function biz(id: string, fields: Record<string, unknown>): BusinessRecord {
  return {
    id, name: id, category: "dentist", marketId: "mk_1", address: "", neighborhood: "", location: { lat: 0, lng: 0 }, x: 0, y: 0,
    distanceKm: 0, phone: "", website: null, rating: null, reviewCount: null, reviewVelocity: null, priceLevel: null, yearsInBusiness: null,
    hours: "", web: null, profile: null, seo: null, social: null, sentiment: null, threat: null, lead: null, factors: {}, starred: false,
    tags: [], notes: [], discoveredAt: 0, lastActivityAt: 0, scanIds: [], source: "google", ...fields,
  } as unknown as BusinessRecord;
}

function market(fields: Record<string, unknown>): MarketRecord {
  return { id: "mk_1", name: "Portmouth", address: "", radiusKm: 2, unit: "km", categories: ["dentist"], source: "osm", ...fields } as unknown as MarketRecord;
}

const site = (fields: Record<string, unknown>) => ({ checkedAt: NOW, url: "", finalUrl: "", ok: true, https: true, certValid: true, viewport: true, booking: [], copyrightYear: 2026, ...fields }) as unknown as SiteFacts;

function listing(fields: Partial<ListingStats>): ListingStats {
  return {
    noWebsite: 0, socialOnly: 0, noHours: 0, noPhone: 0, withSite: 0, checked: 0, loaded: 0, unreachable: 0, noHttps: 0, noViewport: 0,
    bookingApplicable: 0, noBooking: 0, staleCopyright: 0, chains: 0, fromGoogle: 0, rated: 0, noReviews: 0, fewReviews: 0, lowRated: 0,
    avgRating: null, medianReviews: null, ratingBuckets: [0, 0, 0, 0, 0], ...fields,
  };
}

// ---- Fixtures ---------------------------------------------------------------------------

/** Five Google listings and one older map listing, in two categories and three neighbourhoods. */
const googleMarket = market({ categories: ["dentist", "salon"] });
const googleBusinesses = [
  biz("g1", { rating: 4.6, reviewCount: 120, website: "acme.example", site: site({ booking: ["Calendly"] }), hours: "Mo-Fr", phone: "+1", neighborhood: "Old Town", x: 100, y: -50 }),
  biz("g2", { rating: 3.8, reviewCount: 8, website: "brite.example", site: site({ certValid: false, viewport: false, copyrightYear: 2024 }), phone: "+1", neighborhood: "Old Town" }),
  biz("g3", { category: "salon", reviewCount: 0, google: { mapsUrl: "", fetchedAt: 0, socialPage: "https://instagram.com/cut" }, neighborhood: "Harbour" }),
  biz("g4", { rating: 4.2, reviewCount: 3, website: "dent.example", site: site({ ok: false, error: "timeout" }), hours: "Mo", neighborhood: "Harbour", x: Number.NaN }),
  // Rated without a review count; its site not checked yet; part of a chain.
  biz("g5", { category: "salon", rating: 4.5, website: "edge.example", hours: "Mo", phone: "+1", osm: { brand: "Edge" } }),
  biz("g6", { category: "salon", source: "osm", hours: "Mo", phone: "+1", neighborhood: "Old Town" }),
];

/** Map listings only: no ratings anywhere. */
const osmMarket = market({ categories: ["bakery", "cafe"] });
const osmBusinesses = [
  biz("o1", { category: "bakery", source: "osm", website: "alpha.example", site: site({ https: false, certValid: false, copyrightYear: 1989 }), hours: "Mo", phone: "+1" }),
  biz("o2", { category: "bakery", source: "osm", osm: { socialPage: "https://facebook.com/beta", brand: "Beta" } }),
  biz("o3", { category: "cafe", source: "osm", website: "gamma.example", hours: "Mo" }),
];

const importMarket = market({ source: "import", radiusKm: 1, categories: ["plumber", "roofing"] });
const importBusinesses = [
  biz("zed", { name: "Zed Roofing", category: "roofing", source: "import", website: "zed.example", phone: "+1" }),
  biz("able", { name: "Able Plumbing", category: "plumber", source: "import", hours: "Mo" }),
];

/** Every factor at one value, so the score is that value × 100 under any weights. */
function factors(value: number): Record<string, { value: number }> {
  return Object.fromEntries(FACTOR_KEYS.map((k) => [k, { value }]));
}

const profile = { reviewVelocity: 2, yearsInBusiness: 5, social: {}, sentiment: {} };
const sampleMarket = market({ source: undefined, radiusKm: 1, categories: ["dentist", "gym"] });
const sampleBusinesses = [
  biz("s1", {
    source: undefined, rating: 4.7, reviewCount: 200, ...profile, seo: { score: 70, inMapPack: true }, web: { mobileSpeed: 40, onlineBooking: false },
    profile: { claimed: true }, threat: 90, neighborhood: "North", factors: factors(0.8), website: "s1.example",
  }),
  biz("s2", {
    source: undefined, rating: 4.1, reviewCount: 50, ...profile, seo: { score: 30, inMapPack: false }, web: { mobileSpeed: 60, onlineBooking: true },
    profile: { claimed: false }, threat: 60, neighborhood: "North", factors: factors(0.5), website: "s2.example",
  }),
  biz("s3", {
    source: undefined, rating: 3.2, reviewCount: 10, ...profile, seo: { score: 10, inMapPack: false }, profile: { claimed: false }, threat: 30,
    neighborhood: "South", factors: factors(0.2), x: null,
  }),
  // Not a full profile: no years in business.
  biz("s4", {
    source: undefined, category: "gym", reviewCount: 5, ...profile, yearsInBusiness: null, seo: { score: 20, inMapPack: false }, web: { mobileSpeed: 30 },
    profile: { claimed: true }, threat: 40, neighborhood: "South", factors: factors(0.65), website: "s4.example",
  }),
];

// ---- Statistics -----------------------------------------------------------------------------

const NONE = { avgRating: null, medianReviews: null, inMapPack: null, unclaimed: null, noBooking: null, slowSites: null, ratingBuckets: null, topThreats: [] };

describe("market statistics", () => {
  test.each<[string, MarketRecord, BusinessRecord[], unknown, Partial<MarketStats>]>([
    ["real, with Google listings", googleMarket, googleBusinesses, {}, {
      source: "osm", total: 6, areaKm2: 4 * Math.PI, densityPerKm2: 6 / (4 * Math.PI), withWebsite: 4, ...NONE,
      byCategory: [
        { id: "dentist", count: 3, avgRating: (4.6 + 3.8 + 4.2) / 3, medianReviews: 0 },
        { id: "salon", count: 3, avgRating: 4.5, medianReviews: 0 },
      ],
      // Real markets sort by count; ratings are the mean of the known ones.
      byNeighborhood: [
        { name: "Old Town", count: 3, avgRating: (4.6 + 3.8) / 2, demand: null, gap: null },
        { name: "Harbour", count: 2, avgRating: 4.2, demand: null, gap: null },
        { name: "", count: 1, avgRating: 4.5, demand: null, gap: null },
      ],
      osm: listing({
        noWebsite: 2, socialOnly: 1, noHours: 2, noPhone: 2, chains: 1, withSite: 4, checked: 3, loaded: 2, unreachable: 1, noHttps: 1, noViewport: 1,
        bookingApplicable: 2, noBooking: 1, staleCopyright: 1,
        // g5 has a rating but no count: rated, not among the counts.
        fromGoogle: 4, rated: 4, noReviews: 1, fewReviews: 3, lowRated: 1, avgRating: (4.6 + 3.8 + 4.2 + 4.5) / 4, medianReviews: 6, ratingBuckets: [0, 1, 1, 2, 1],
      }),
    }],
    ["real, map listings only", osmMarket, osmBusinesses, {}, {
      source: "osm", total: 3, withWebsite: 2, ...NONE,
      byCategory: [{ id: "bakery", count: 2, avgRating: 0, medianReviews: 0 }, { id: "cafe", count: 1, avgRating: 0, medianReviews: 0 }],
      byNeighborhood: [{ name: "", count: 3, avgRating: 0, demand: null, gap: null }],
      // A copyright year before 1990 is not a notice; a bakery isn't a booking category.
      osm: listing({ noWebsite: 1, socialOnly: 1, noHours: 1, noPhone: 2, chains: 1, withSite: 2, checked: 1, loaded: 1, noHttps: 1 }),
    }],
    ["imported: nothing is scored, so everything ranks low by name", importMarket, importBusinesses, {}, {
      source: "import", total: 2, areaKm2: Math.PI, densityPerKm2: 2 / Math.PI, withWebsite: 1, ...NONE,
      tiers: { high: 0, medium: 0, low: 2 }, avgScore: 0, scores: [0, 0],
      topOpportunities: [
        { id: "able", name: "Able Plumbing", category: "plumber", rating: null, reviewCount: null, score: 0, tier: "low" },
        { id: "zed", name: "Zed Roofing", category: "roofing", rating: null, reviewCount: null, score: 0, tier: "low" },
      ],
      osm: listing({ noWebsite: 1, noHours: 1, noPhone: 1, withSite: 1 }),
    }],
    ["sample with full profiles", sampleMarket, sampleBusinesses, {}, {
      source: "sample", total: 4, areaKm2: Math.PI, densityPerKm2: 4 / Math.PI, withWebsite: 3,
      tiers: { high: 2, medium: 1, low: 1 }, avgScore: 54, scores: [80, 50, 20, 65], highAt: 60, mediumAt: 40,
      byCategory: [
        { id: "dentist", count: 3, avgRating: (4.7 + 4.1 + 3.2) / 3, medianReviews: 50 },
        { id: "gym", count: 1, avgRating: 0, medianReviews: 0 },
      ],
      // demand: North (0.8 + 0.5) / 2 = 0.65, South (0.2 + 0.65) / 2 = 0.425; a fair share is 4 / 2 = 2,
      // so each gap is demand − 0.5 · 2 / 2.
      byNeighborhood: [
        { name: "North", count: 2, avgRating: 4.4, demand: 0.65, gap: 0.15 },
        { name: "South", count: 2, avgRating: 3.2, demand: 0.425, gap: -0.075 },
      ],
      avgRating: (4.7 + 4.1 + 3.2) / 3, medianReviews: 50, inMapPack: 1, unclaimed: 2, noBooking: 1, slowSites: 2, ratingBuckets: [1, 0, 1, 1, 1],
      topOpportunities: [
        { id: "s1", name: "s1", category: "dentist", rating: 4.7, reviewCount: 200, score: 80, tier: "high" },
        { id: "s4", name: "s4", category: "gym", rating: null, reviewCount: 5, score: 65, tier: "high" },
        { id: "s2", name: "s2", category: "dentist", rating: 4.1, reviewCount: 50, score: 50, tier: "medium" },
        { id: "s3", name: "s3", category: "dentist", rating: 3.2, reviewCount: 10, score: 20, tier: "low" },
      ],
      topThreats: [
        { id: "s1", name: "s1", rating: 4.7, reviewCount: 200, localSeo: 70, threat: 90 },
        { id: "s2", name: "s2", rating: 4.1, reviewCount: 50, localSeo: 30, threat: 60 },
        { id: "s3", name: "s3", rating: 3.2, reviewCount: 10, localSeo: 10, threat: 30 },
      ],
      points: [
        { id: "s1", name: "s1", x: 0, y: 0, score: 80, tier: "high" },
        { id: "s2", name: "s2", x: 0, y: 0, score: 50, tier: "medium" },
        { id: "s4", name: "s4", x: 0, y: 0, score: 65, tier: "high" },
      ],
    }],
    ["sample under the workspace's own thresholds", sampleMarket, sampleBusinesses, { highAt: 70, mediumAt: 30 }, {
      tiers: { high: 1, medium: 2, low: 1 }, highAt: 70, mediumAt: 30,
    }],
    ["empty", market({ radiusKm: 0 }), [], {}, {
      source: "osm", total: 0, areaKm2: 0, densityPerKm2: 0, byCategory: [], byNeighborhood: [], withWebsite: 0, tiers: { high: 0, medium: 0, low: 0 },
      avgScore: 0, topOpportunities: [], points: [], scores: [], ...NONE, osm: listing({}),
    }],
  ])("%s", (_name, m, businesses, scoring, expected) => {
    const stats = marketStats(m, businesses, scoring, NOW);
    const { byNeighborhood, ...rest } = expected;
    expect(stats).toMatchObject(rest);
    // Sample markets have no listing statistics at all.
    if (expected.source === "sample") expect(stats.osm).toBeUndefined();
    if (!byNeighborhood) return;
    expect(stats.byNeighborhood.map((r) => [r.name, r.count])).toEqual(byNeighborhood.map((r) => [r.name, r.count]));
    byNeighborhood.forEach((row, i) => {
      const got = stats.byNeighborhood[i]!;
      expect(got.avgRating).toBeCloseTo(row.avgRating, 10);
      for (const key of ["demand", "gap"] as const) {
        if (row[key] === null) expect(got[key]).toBeNull();
        else expect(got[key]).toBeCloseTo(row[key], 10);
      }
    });
  });

  test("real markets count their tiers as the businesses list does, and plot only finite positions", () => {
    const stats = marketStats(googleMarket, googleBusinesses, {}, NOW);
    const tiers = { high: 0, medium: 0, low: 0 };
    for (const b of googleBusinesses) tiers[summaryFor(b as unknown as ScoredBusiness, {}, null, NOW).tier]++;
    expect(stats.tiers).toEqual(tiers);
    expect(stats.points.map((p) => p.id)).toEqual(["g1", "g2", "g3", "g5", "g6"]);
    expect(stats.points[0]).toMatchObject({ x: 100, y: -50 });
  });

  test("a sample market with too few full profiles in its first category takes competitors from every category", () => {
    const stats = marketStats({ ...sampleMarket, categories: ["gym", "dentist"] }, sampleBusinesses, {}, NOW);
    expect(stats.topThreats.map((t) => t.id)).toEqual(["s1", "s2", "s3"]);
    const onlyTwo = marketStats(sampleMarket, sampleBusinesses.filter((b) => b.id !== "s3"), {}, NOW);
    expect(onlyTwo.topThreats.map((t) => t.id)).toEqual(["s1", "s2"]);
  });

  test("the top opportunities stop at 10, the top threats at 8", () => {
    const many = Array.from({ length: 12 }, (_, i) =>
      biz(`m${String(i).padStart(2, "0")}`, { source: undefined, reviewCount: 10, ...profile, seo: { score: 0 }, profile: {}, threat: i, factors: factors(i / 20) }),
    );
    const stats = marketStats(sampleMarket, many, {}, NOW);
    expect(stats.topOpportunities.map((r) => r.score)).toEqual([55, 50, 45, 40, 35, 30, 25, 20, 15, 10]);
    expect(stats.topThreats.map((t) => t.threat)).toEqual([11, 10, 9, 8, 7, 6, 5, 4]);
  });

  test("a missing market gives a zero record", () => {
    expect(marketStats(undefined, googleBusinesses, {}, NOW)).toMatchObject({ total: 0, tiers: { high: 0, medium: 0, low: 0 }, topOpportunities: [], points: [] });
  });

  test.each<[string, unknown, string]>([
    ["missing", undefined, "sample"],
    ["sample", "sample", "sample"],
    ["import", "import", "import"],
    ["google", "google", "google"],
    ["osm", "osm", "osm"],
  ])("source %s reads as %s", (_name, source, expected) => {
    expect(marketStats(market({ source }), [], {}, NOW).source).toBe(expected);
  });
});

describe("which businesses a report covers", () => {
  const doc = freezeNew(
    validDoc("ws_main_abcde", {
      businesses: {
        b1: biz("b1", {}), b2: biz("b2", {}), b3: biz("b3", {}), other: biz("other", { marketId: "mk_2" }),
      },
      businessOrder: ["b3", "b2", "b1", "other"],
      markets: [market({})],
      scans: [{ id: "sc_1", marketId: "mk_1", businessIds: ["b1", "gone", "b2"] }],
    }),
  );

  test.each<[string, { marketId: string; scanId?: string }, string[], boolean]>([
    ["the scan's, in its order, skipping removed ids", { marketId: "mk_1", scanId: "sc_1" }, ["b1", "b2"], false],
    ["without a scan, the market's", { marketId: "mk_1" }, ["b3", "b2", "b1"], false],
    ["a deleted scan: the whole market, and it says so", { marketId: "mk_1", scanId: "sc_deleted" }, ["b3", "b2", "b1"], true],
  ])("%s", (_name, report, ids, scanMissing) => {
    const got = reportBusinesses(doc, report);
    expect([got.businesses.map((b) => b.id), got.scanMissing]).toEqual([ids, scanMissing]);
  });
});

describe("median", () => {
  test.each<[number[], number]>([
    [[], 0],
    [[5], 5],
    [[3, 4], 4],
    [[1, 2, 3, 10], 3],
    [[10, 1, 3, 2], 3],
    [[9, 1, 4], 4],
  ])("%j → %i", (values, expected) => {
    expect(median(values)).toBe(expected);
  });
});

describe("copyright staleness", () => {
  const yearNow = new Date(NOW).getFullYear();
  test.each<[string, number, number]>([
    ["last year", yearNow - 1, 0],
    ["two years back", yearNow - 2, 1],
    ["1989", 1989, 0],
    ["0", 0, 0],
    ["next year", yearNow + 1, 0],
  ])("%s", (_name, copyrightYear, stale) => {
    const b = biz("b", { website: "x.example", site: site({ copyrightYear }) });
    expect(listingStats([b], NOW).staleCopyright).toBe(stale);
  });

  test("the injected clock decides the year", () => {
    const b = biz("b", { website: "x.example", site: site({ copyrightYear: 2024 }) });
    expect([listingStats([b], new Date(2025, 5, 1).getTime()).staleCopyright, listingStats([b], new Date(2026, 5, 1).getTime()).staleCopyright]).toEqual([0, 1]);
  });
});

describe("number formats", () => {
  test.each<[string, () => string, string]>([
    ["1.5 km", () => radiusText({ radiusKm: 1.5, unit: "km" }, "en"), "1.5 km"],
    ["2 km", () => radiusText({ radiusKm: 2, unit: "km" }, "en"), "2 km"],
    ["1.25 km keeps one decimal", () => radiusText({ radiusKm: 1.25, unit: "km" }, "en"), "1.3 km"],
    ["a market kept in miles", () => radiusText({ radiusKm: 3.218688, unit: "mi" }, "en"), "3.2 km (2 mi)"],
    ["1.5 km in French", () => radiusText({ radiusKm: 1.5, unit: "km" }, "fr"), "1,5 km"],
    ["density 0.0", () => oneDecimal(0, "en"), "0.0"],
    ["density 0,0 in French", () => oneDecimal(0, "fr"), "0,0"],
    ["a rating keeps its decimal", () => oneDecimal(4, "en"), "4.0"],
    ["0 % of an empty market", () => share(0, 0, "en"), "0%"],
    ["0 % of an empty market, French", () => share(0, 0, "fr"), "0\u00a0%"],
    ["a share of a total", () => share(1, 3, "en"), "33%"],
    ["English grouping", () => wholeNumber(12345, "en"), "12,345"],
    ["French grouping", () => wholeNumber(12345, "fr"), "12\u202f345"],
    ["not a number prints 0", () => wholeNumber(Number.NaN, "en"), "0"],
  ])("%s", (_name, run, expected) => {
    expect(run()).toBe(expected);
  });

  test("the report's language, not the interface's", () => {
    lang.value = "fr" as Lang;
    expect(wholeNumber(12345, "en")).toBe("12,345");
  });
});
