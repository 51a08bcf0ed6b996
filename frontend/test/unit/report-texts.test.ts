import { afterAll, beforeEach, describe, expect, test } from "vitest";
import { lang, setWindows, type Lang } from "../../src/i18n/i18n.ts";
import { categoryList, homepageSentence, listingSentence, ratingsSentence, voice } from "../../src/report/sentences.ts";
import { scanSummary, summariseFinishedScan } from "../../src/report/summary.ts";
import { sectionText } from "../../src/report/texts.ts";
import { SECTION_KINDS, type ListingStats, type MarketStats, type RankedRow, type SectionKind } from "../../src/report/types.ts";
import type { BusinessRecord, MarketRecord, ScanRecord } from "../../src/scan/records.ts";
import { validDoc } from "./doc-fixtures.ts";

// The expected texts are the product's own wording, as written for Windows.
beforeEach(() => {
  lang.value = "en";
  setWindows(true);
});
afterAll(() => setWindows(false));

const NOW = new Date(2026, 5, 15, 12).getTime();
const KINDS = SECTION_KINDS.map((s) => s.kind);

function listing(fields: Partial<ListingStats>): ListingStats {
  return {
    noWebsite: 0, socialOnly: 0, noHours: 0, noPhone: 0, withSite: 0, checked: 0, loaded: 0, unreachable: 0, noHttps: 0, noViewport: 0,
    bookingApplicable: 0, noBooking: 0, staleCopyright: 0, chains: 0, fromGoogle: 0, rated: 0, noReviews: 0, fewReviews: 0, lowRated: 0,
    avgRating: null, medianReviews: null, ratingBuckets: [0, 0, 0, 0, 0], ...fields,
  };
}

function top(...names: string[]): RankedRow[] {
  return names.map((name, i) => ({ id: `b${i}`, name, category: "dentist", rating: null, reviewCount: null, score: 90 - i, tier: "high" }));
}

function stats(fields: Partial<MarketStats>): MarketStats {
  return {
    source: "osm", total: 0, areaKm2: 0, densityPerKm2: 0, byCategory: [], avgRating: null, medianReviews: null, withWebsite: 0, inMapPack: null,
    unclaimed: null, noBooking: null, slowSites: null, tiers: { high: 0, medium: 0, low: 0 }, avgScore: 0, topOpportunities: [], topThreats: [],
    byNeighborhood: [], ratingBuckets: null, points: [], scores: [], highAt: 60, mediumAt: 40, ...fields,
  };
}

function market(fields: Partial<MarketRecord> & Record<string, unknown>): MarketRecord {
  return { id: "mk_1", name: "Portmouth", address: "", radiusKm: 2, unit: "km", categories: ["dentist"], source: "osm", population: null, medianIncome: null, ...fields } as MarketRecord;
}

const row = (id: string, count: number, avgRating = 0) => ({ id, count, avgRating, medianReviews: 0 });

// ---- Four markets -------------------------------------------------------------------------

/** Real, with Google ratings. */
const RATED = {
  market: market({ address: "Harbour Street, Portmouth", categories: ["dentist", "salon"] }),
  stats: stats({
    total: 6, areaKm2: 4 * Math.PI, densityPerKm2: 6 / (4 * Math.PI), byCategory: [row("dentist", 3), row("salon", 3)],
    tiers: { high: 2, medium: 3, low: 1 }, avgScore: 55, topOpportunities: top("Brite Smiles", "Cut Above", "Dent Co", "Acme Dental"),
    osm: listing({
      noWebsite: 2, socialOnly: 1, noHours: 2, noPhone: 2, withSite: 4, checked: 3, loaded: 2, unreachable: 1, noHttps: 1, noViewport: 1,
      bookingApplicable: 2, noBooking: 1, staleCopyright: 1, fromGoogle: 4, rated: 4, noReviews: 1, fewReviews: 3, lowRated: 1, avgRating: 4.275, medianReviews: 6,
    }),
  }),
  preparedFor: "Acme Agency",
};

/** Real, map listings without ratings. */
const PLAIN = {
  market: market({ name: "Kelby", radiusKm: 1.5, categories: ["bakery", "cafe"] }),
  stats: stats({
    total: 3, areaKm2: 2.25 * Math.PI, densityPerKm2: 3 / (2.25 * Math.PI), byCategory: [row("bakery", 2), row("cafe", 1)],
    tiers: { high: 1, medium: 1, low: 1 }, avgScore: 41, topOpportunities: top("Beta Bakery", "Gamma Cafe", "Alpha Bakery"),
    osm: listing({ noWebsite: 1, socialOnly: 1, noHours: 1, noPhone: 2, chains: 1, withSite: 2, checked: 1, loaded: 1, noHttps: 1 }),
  }),
  preparedFor: "",
};

const IMPORTED = {
  market: market({ name: "Client list", source: "import", categories: ["plumber", "roofing"] }),
  stats: stats({
    source: "import", total: 2, byCategory: [row("plumber", 1), row("roofing", 1)], tiers: { high: 0, medium: 0, low: 2 },
    topOpportunities: top("Able Plumbing", "Zed Roofing"), osm: listing({ noWebsite: 1, noHours: 1, noPhone: 1, withSite: 1 }),
  }),
  preparedFor: "Internal",
};

const SAMPLE = {
  market: market({ name: "Brindle Bay", address: "1 Quay Road, Brindle Bay", radiusKm: 1, categories: ["dentist", "gym"], source: undefined, population: 24000, medianIncome: 58400 }),
  stats: stats({
    source: "sample", total: 4, areaKm2: Math.PI, densityPerKm2: 4 / Math.PI, byCategory: [row("dentist", 3, 4), row("gym", 1)],
    avgRating: 4, medianReviews: 50, withWebsite: 3, inMapPack: 1, unclaimed: 2, noBooking: 1, slowSites: 2, ratingBuckets: [1, 0, 1, 1, 1],
    tiers: { high: 2, medium: 1, low: 1 }, avgScore: 54, topOpportunities: top("Smile Studio", "Iron Gym", "Bright Teeth", "Gap Dental"),
    topThreats: [
      { id: "s1", name: "Smile Studio", rating: 4.7, reviewCount: 200, localSeo: 70, threat: 90 },
      { id: "s2", name: "Bright Teeth", rating: 4.1, reviewCount: 50, localSeo: 30, threat: 60 },
      { id: "s3", name: "Gap Dental", rating: 3.2, reviewCount: 10, localSeo: 10, threat: 30 },
    ],
    byNeighborhood: [
      { name: "North", count: 2, avgRating: 4.4, demand: 0.65, gap: 0.15 },
      { name: "South", count: 1, avgRating: 3.2, demand: 0.3, gap: 0 },
      { name: "", count: 1, avgRating: 0, demand: 0.7, gap: -0.1 },
    ],
  }),
  preparedFor: "Acme Agency",
};

// ---- Sentences as the product writes them -----------------------------------------------------

const RATINGS_4 = "The 4 rated businesses average 4.3★. 75% have fewer than 10 reviews, 1 none yet. 1 is rated under 4★.";
const HOMEPAGES_3 = "Homepages checked: 3 — 1 didn’t load, 1 without HTTPS, 1 without a mobile viewport tag. No online booking found on 1 of 2. 1 homepage still shows a copyright notice two or more years old.";
const HOMEPAGE_1 = "Homepage checked: 1 — 0 didn’t load, 1 without HTTPS, 0 without a mobile viewport tag.";
const NOT_CHECKED = "Homepages weren’t checked — the website check runs in the Brindlemoor Windows app.";
const NO_RATINGS = "The listings don’t include ratings, reviews or search rankings, so this analysis leaves them out.";
const AREA_STATS = "Area statistics such as population and income aren’t available for real markets.";
const BASEMAP = "The map shows positions only, without a street basemap.";
const COMPETITORS_NO_RATINGS = "Competitor strength — ratings, review counts and search rankings — isn’t in the listings. Each business’s profile lists its nearest competitors in the same category, by distance.";
const NEAREST = "Search rankings aren’t in the listings. Each business’s profile lists its nearest competitors in the same category, by distance.";
const LOWER_BOUND = "Listing coverage varies from street to street, so treat this as a lower bound.";
const HOMEPAGE_FACTS = "a check of their homepage in the Windows app (whether it loads, HTTPS, mobile layout, load time, title and description, platform, booking, social links, copyright year) and, where it was run, the website audit (speed on phones, security, search basics, contact options, email setup, visitor analytics, accessibility). Facts not checked yet count as typical, never as good or bad.";
const FACTS_RATED = `For real businesses the score uses only facts: their listing (website, opening hours, phone, address, rating and number of reviews), ${HOMEPAGE_FACTS}`;
const FACTS_PLAIN = `For real businesses the score uses only facts: their listing (website, opening hours, phone, address), ${HOMEPAGE_FACTS}`;
const NO_RANKINGS = "Search rankings and map-pack positions aren’t in the listings.";
const FOCUS = "Recommended focus: a website for every business without one, HTTPS and a mobile-friendly layout for the sites that lack them, and complete listings (hours, phone, website) on maps and directories.";
const GAPS_REAL = "Underserved areas need demand estimates, which aren’t available for real markets.";
const BY_HAND = "Check ratings and reviews by hand before pitching — the listings don’t include them.";
const OFFER_PLAN = "Open with a free audit of the profile and website that sets the gaps beside the benchmark. Then offer a package: profile clean-up and map-pack work first, a fast mobile website with online booking second, and a review program to keep the momentum.";

const EXPECTED: Record<"rated" | "plain" | "imported" | "sample", Record<SectionKind, string>> = {
  rated: {
    summary:
      `We found 6 Dentists and Hair salons within 2 km of Harbour Street, Portmouth. 33% list no website, 33% have no opening hours and 33% no phone number on their listing. ${HOMEPAGES_3}\n\n` +
      `2 businesses score as high-opportunity leads for Acme Agency on these facts. The strongest leads to approach first are Brite Smiles, Cut Above, Dent Co. ${RATINGS_4}`,
    overview: `Harbour Street, Portmouth covers about 13 km² inside the scan radius. ${AREA_STATS}\n\nDentists: 3 · Hair salons: 3.`,
    map: `Businesses are plotted at their listed coordinates around Harbour Street, Portmouth. ${BASEMAP}`,
    competitors: `${RATINGS_4} ${NEAREST}`,
    density: `Density averages 0.5 listed businesses per km². ${LOWER_BOUND}`,
    opportunities: `Of 6 businesses, 2 are high, 3 medium and 1 low opportunity (average score 55). ${FACTS_RATED}`,
    seo: `${NO_RANKINGS} 33% of businesses list no website. ${HOMEPAGES_3}\n\n${FOCUS}`,
    gaps: GAPS_REAL,
    strategy:
      "Start with the 3 businesses that list no website or whose site didn’t load: the gap is plain to see and quick to fix.\n\n" +
      "Then offer a listing clean-up to the 2 without opening hours and the 2 without a phone number. A review program fits the 3 businesses with fewer than 10 reviews.",
  },
  plain: {
    summary:
      `We found 3 Bakeries and Cafés within 1.5 km of Kelby. 33% list no website, 33% have no opening hours and 67% no phone number on their listing. ${HOMEPAGE_1}\n\n` +
      `1 business scores as a high-opportunity lead for the client on these facts. The strongest leads to approach first are Beta Bakery, Gamma Cafe, Alpha Bakery. ${NO_RATINGS}`,
    overview: `Kelby covers about 7 km² inside the scan radius. ${AREA_STATS}\n\nBakeries: 2 · Cafés: 1.`,
    map: `Businesses are plotted at their listed coordinates around Kelby. ${BASEMAP}`,
    competitors: COMPETITORS_NO_RATINGS,
    density: `Density averages 0.4 listed businesses per km². ${LOWER_BOUND}`,
    opportunities: `Of 3 businesses, 1 are high, 1 medium and 1 low opportunity (average score 41). ${FACTS_PLAIN}`,
    seo: `${NO_RANKINGS} 33% of businesses list no website. ${HOMEPAGE_1}\n\n${FOCUS}`,
    gaps: GAPS_REAL,
    strategy:
      "Start with the 1 business that lists no website or whose site didn’t load: the gap is plain to see and quick to fix.\n\n" +
      `Then offer a listing clean-up to the 1 without opening hours and the 2 without a phone number. ${BY_HAND}`,
  },
  imported: {
    summary:
      `The imported list has 2 Plumbers and Roofers. 50% list no website, 50% have no opening hours and 50% no phone number on their listing. ${NOT_CHECKED}\n\n` +
      `0 businesses score as high-opportunity leads for the client on these facts. The strongest leads to approach first are Able Plumbing, Zed Roofing. ${NO_RATINGS}`,
    overview: "An imported list covers no scan area, so area statistics such as population and income aren’t included.\n\nPlumbers: 1 · Roofers: 1.",
    map: `Only rows with coordinates in the file are plotted. ${BASEMAP}`,
    competitors: COMPETITORS_NO_RATINGS,
    density: "Density needs a scan area, and an imported list doesn’t cover one.",
    opportunities: `Of 2 businesses, 0 are high, 0 medium and 2 low opportunity (average score 0). ${FACTS_PLAIN}`,
    seo: `${NO_RANKINGS} 50% of businesses list no website. ${NOT_CHECKED}\n\n${FOCUS}`,
    gaps: GAPS_REAL,
    strategy:
      "Start with the 1 business that lists no website or whose site didn’t load: the gap is plain to see and quick to fix.\n\n" +
      `Then offer a listing clean-up to the 1 without opening hours and the 1 without a phone number. ${BY_HAND}`,
  },
  sample: {
    summary:
      "We scanned 4 Dentists and Gyms & studios within 1 km of 1 Quay Road, Brindle Bay. The market is thinly served: 1.3 businesses per km², an average rating of 4.0★ and a median of 50 reviews.\n\n" +
      "2 businesses score as high-opportunity leads for Acme Agency. The clearest gaps are weak local search visibility (75% are missing from the map pack) and thin review profiles. The strongest leads to approach first are Smile Studio, Iron Gym, Bright Teeth.",
    overview:
      "The scan covers about 3 km² around 1 Quay Road, Brindle Bay, home to about 24,000 residents with a median household income of 58,400.\n\n" +
      "Dentists: 3, average 4.0★ · Gyms & studios: 1, no ratings.",
    map: `Each business is plotted at its position around 1 Quay Road, Brindle Bay and coloured by its opportunity tier. ${BASEMAP}`,
    competitors: "Smile Studio is the benchmark to beat: rated 4.7★ from 200 reviews, with a local search score of 70. The 3 strongest competitors average 4.0★.",
    density: "Density averages 1.3 businesses per km² across the scan area.\n\nNorth is the most underserved pocket in the radius: 2 businesses against moderate demand.",
    opportunities:
      "Of 4 businesses, 2 are high, 1 medium and 1 low opportunity under the current scoring rules (average score 54). " +
      "Scores weigh measured signals — reviews, rating, search visibility, website and profile quality — plus AI-read review themes and estimated area demand.",
    seo:
      "75% of businesses are missing from the map pack, 50% have an unclaimed profile, 25% list no website and 50% have a site that scores below 50 for mobile speed.\n\n" +
      "Recommended focus: for Dentists around North, claim and complete every business profile, win a place in the map pack, and build fast mobile websites with online booking.",
    gaps:
      "The areas where demand runs furthest ahead of the businesses already there:\n\n" +
      "1. North — 2 businesses, average 4.4★, demand moderate.\n\n2. South — 1 business, average 3.2★, demand low.\n\n3. Area not listed — 1 business, no ratings, demand high.",
    strategy: `Start with the 2 highest-scoring businesses: they have the most to gain from better local visibility.\n\n${OFFER_PLAN}`,
  },
};

const MARKETS = { rated: RATED, plain: PLAIN, imported: IMPORTED, sample: SAMPLE };

describe("section texts", () => {
  const cases = (Object.keys(MARKETS) as Array<keyof typeof MARKETS>).flatMap((m) => KINDS.map((kind) => [m, kind] as const));
  test.each(cases)("%s: %s", (m, kind) => {
    const { market: mk, stats: st, preparedFor } = MARKETS[m];
    expect(sectionText(kind, mk, st, preparedFor, "en")).toBe(EXPECTED[m][kind]);
  });

  test("a report whose market is gone has empty sections", () => {
    for (const kind of KINDS) expect(sectionText(kind, undefined, RATED.stats, "Acme Agency", "en")).toBe("");
  });
});

describe("edge cases of the texts", () => {
  test("every website missing: no homepage sentence, and the strategy counts every business", () => {
    const st = stats({ total: 3, tiers: { high: 0, medium: 3, low: 0 }, osm: listing({ noWebsite: 3 }) });
    const m = market({});
    expect(sectionText("summary", m, st, "", "en").split("\n\n")[0]).toBe(
      "We found 3 Dentists within 2 km of Portmouth. 100% list no website, 0% have no opening hours and 0% no phone number on their listing.",
    );
    expect(sectionText("summary", m, st, "", "en").split("\n\n")[1]).toBe(`0 businesses score as high-opportunity leads for the client on these facts. ${NO_RATINGS}`);
    expect(sectionText("strategy", m, st, "", "en").split("\n\n")[0]).toBe(
      "Start with the 3 businesses that list no website or whose site didn’t load: the gap is plain to see and quick to fix.",
    );
  });

  test.each<[string, string, Lang, string]>([
    ["an empty name", "   ", "en", "the client"],
    ["the default in English", "Internal", "en", "the client"],
    ["the default in French", "Interne", "en", "the client"],
    ["the default, in a French report", "Internal", "fr", "le client"],
    ["a name", "Harbour Dental Group", "en", "Harbour Dental Group"],
  ])("prepared for %s", (_name, preparedFor, language, client) => {
    const text = sectionText("summary", SAMPLE.market, SAMPLE.stats, preparedFor, language);
    expect(text).toContain(client);
    expect(text).not.toContain("Intern");
  });

  test.each<[string, Partial<MarketStats>, Partial<MarketRecord>, SectionKind, string]>([
    ["no competitors", { topThreats: [] }, {}, "competitors", "No competitors were found in this radius."],
    ["a benchmark without a rating, and one competitor", { topThreats: [{ id: "s", name: "Gap Dental", rating: null, reviewCount: 0, localSeo: 12, threat: 20 }] }, {}, "competitors",
      "Gap Dental is the benchmark to beat: no rating yet, 0 reviews and a local search score of 12."],
    ["one rated competitor", { topThreats: [{ id: "s", name: "Gap Dental", rating: 3.25, reviewCount: 1, localSeo: 12, threat: 20 }] }, {}, "competitors",
      "Gap Dental is the benchmark to beat: rated 3.3★ from 1 reviews, with a local search score of 12. The strongest competitor is rated 3.3★."],
    ["more than 10 high-opportunity businesses", { tiers: { high: 12, medium: 0, low: 0 } }, {}, "strategy",
      `Start with the 10 highest-scoring businesses: they have the most to gain from better local visibility.\n\n${OFFER_PLAN}`],
    ["exactly one", { tiers: { high: 1, medium: 0, low: 3 } }, {}, "strategy",
      `Start with the 1 highest-scoring business: it has the most to gain from better local visibility.\n\n${OFFER_PLAN}`],
    ["none", { tiers: { high: 0, medium: 0, low: 4 } }, {}, "strategy",
      `No business reaches the high-opportunity tier yet, so start at the top of the opportunity rankings.\n\n${OFFER_PLAN}`],
    ["a dense market", { densityPerKm2: 4.2 }, {}, "summary", "The market is dense and competitive: 4.2 businesses per km²"],
    ["a moderately dense one", { densityPerKm2: 1.6 }, {}, "summary", "The market is moderately competitive: 1.6 businesses per km²"],
    ["no residents known", {}, { population: null }, "overview", "The scan covers about 3 km² around 1 Quay Road, Brindle Bay.\n\n"],
    ["residents without income", {}, { medianIncome: null }, "overview", "The scan covers about 3 km² around 1 Quay Road, Brindle Bay, home to about 24,000 residents.\n\n"],
    ["no neighbourhoods", { byNeighborhood: [] }, {}, "seo",
      "Recommended focus: for Dentists, claim and complete every business profile, win a place in the map pack, and build fast mobile websites with online booking."],
    ["no neighbourhoods to list", { byNeighborhood: [] }, {}, "gaps", "No neighbourhoods stand out in this radius."],
  ])("sample: %s", (_name, over, marketOver, kind, expected) => {
    expect(sectionText(kind, { ...SAMPLE.market, ...marketOver } as MarketRecord, { ...SAMPLE.stats, ...over }, "Acme Agency", "en")).toContain(expected);
  });

  test("a market without an address is named by its name; one kept in miles gives km first", () => {
    const m = market({ radiusKm: 3.218688, unit: "mi" });
    expect(sectionText("map", m, RATED.stats, "", "en")).toBe(`Businesses are plotted at their listed coordinates around Portmouth. ${BASEMAP}`);
    expect(sectionText("summary", m, RATED.stats, "", "en")).toMatch(/^We found 6 Dentists within 3\.2 km \(2 mi\) of Portmouth\./);
  });

  test("on another platform the homepage sentence names the desktop app", () => {
    setWindows(false);
    expect(sectionText("seo", IMPORTED.market, IMPORTED.stats, "", "en")).toContain("Homepages weren’t checked — the website check runs in the Brindlemoor desktop app.");
  });
});

describe("French", () => {
  const pct = (n: number) => new Intl.NumberFormat("fr", { style: "percent", maximumFractionDigits: 0 }).format(n);

  test("the summary of a real market with ratings", () => {
    expect(sectionText("summary", RATED.market, RATED.stats, RATED.preparedFor, "fr")).toBe(
      `Nous avons trouvé 6 Dentistes et Salons de coiffure à moins de 2 km de Harbour Street, Portmouth. ${pct(1 / 3)} n’indiquent aucun site web, ` +
        `${pct(1 / 3)} aucun horaire d’ouverture et ${pct(1 / 3)} aucun numéro de téléphone sur leur fiche. ` +
        "Pages d’accueil vérifiées\u202f: 3 — échec de chargement\u202f: 1, sans HTTPS\u202f: 1, sans balise viewport mobile\u202f: 1. " +
        "Aucune réservation en ligne trouvée\u202f: 1 sur 2. 1 page d’accueil affiche encore une mention de copyright vieille de deux ans ou plus.\n\n" +
        "2 entreprises ressortent comme prospects à fort potentiel pour Acme Agency sur la base de ces faits. " +
        "Les prospects les plus solides à approcher en premier sont Brite Smiles, Cut Above, Dent Co. " +
        `Sur 4 entreprises notées, la note moyenne est de 4,3★. ${pct(0.75)} ont moins de 10 avis, dont 1 sans aucun avis. 1 est notée moins de 4★.`,
    );
  });

  test("category counts and numbers the French way", () => {
    expect(sectionText("overview", RATED.market, RATED.stats, "", "fr").split("\n\n")[1]).toBe("Dentistes\u202f: 3 · Salons de coiffure\u202f: 3.");
    expect(sectionText("overview", SAMPLE.market, SAMPLE.stats, "", "fr").split("\n\n")[0]).toBe(
      `L’analyse couvre environ 3 km² autour de 1 Quay Road, Brindle Bay, où vivent environ ${new Intl.NumberFormat("fr").format(24000)} habitants, ` +
        `avec un revenu médian par ménage de ${new Intl.NumberFormat("fr").format(58400)}.`,
    );
  });

  test("the report's language wins over the interface's", () => {
    lang.value = "fr";
    expect(sectionText("gaps", RATED.market, RATED.stats, "", "en")).toBe(GAPS_REAL);
  });
});

describe("shared sentences", () => {
  const v = voice("en");
  test.each<[string, () => string, string]>([
    ["ratings: no Google listings", () => ratingsSentence(listing({}), v), ""],
    ["ratings: one rated", () => ratingsSentence(listing({ fromGoogle: 1, rated: 1, avgRating: 4.6 }), v), "The 1 rated business averages 4.6★."],
    ["ratings: many, few reviews and low ratings", () => ratingsSentence(RATED.stats.osm!, v), RATINGS_4],
    ["ratings: two rated under 4", () => ratingsSentence(listing({ fromGoogle: 2, rated: 2, lowRated: 2, avgRating: 3.5 }), v), "The 2 rated businesses average 3.5★. 2 are rated under 4★."],
    ["ratings: counts but no rating", () => ratingsSentence(listing({ fromGoogle: 2, noReviews: 2, fewReviews: 2 }), v), "100% have fewer than 10 reviews, 2 none yet."],
    ["homepage: no websites", () => homepageSentence(listing({ withSite: 0 }), v), ""],
    ["homepage: nothing checked", () => homepageSentence(listing({ withSite: 2 }), v), NOT_CHECKED],
    ["homepage: one checked", () => homepageSentence(PLAIN.stats.osm!, v), HOMEPAGE_1],
    ["homepage: several, booking and one old notice", () => homepageSentence(RATED.stats.osm!, v), HOMEPAGES_3],
    ["homepage: two old notices", () => homepageSentence(listing({ withSite: 2, checked: 2, loaded: 2, staleCopyright: 2 }), v),
      "Homepages checked: 2 — 0 didn’t load, 0 without HTTPS, 0 without a mobile viewport tag. 2 homepages still show a copyright notice two or more years old."],
    ["listing: shares", () => listingSentence(listing({ noWebsite: 1, noHours: 2, noPhone: 3 }), 3, v), "33% list no website, 67% have no opening hours and 100% no phone number on their listing."],
    ["listing: an empty market", () => listingSentence(listing({}), 0, v), "0% list no website, 0% have no opening hours and 0% no phone number on their listing."],
    ["categories: none", () => categoryList(market({ categories: [] }), v), "businesses"],
    ["categories: one", () => categoryList(market({ categories: ["dentist"] }), v), "Dentists"],
    ["categories: two", () => categoryList(market({ categories: ["dentist", "salon"] }), v), "Dentists and Hair salons"],
    ["categories: three", () => categoryList(market({ categories: ["dentist", "salon", "spa"] }), v), "Dentists, Hair salons and Spas"],
    ["categories: an unknown id stays as it is", () => categoryList(market({ categories: ["kiosk", "spa"] }), v), "kiosk and Spas"],
    ["categories: French", () => categoryList(market({ categories: ["dentist", "salon"] }), voice("fr")), "Dentistes et Salons de coiffure"],
  ])("%s", (_name, run, expected) => {
    expect(run()).toBe(expected);
  });
});

describe("scan summary", () => {
  const FOUND_ONLY = "The listings don’t include ratings, reviews or search rankings, so the scores use only these facts.";
  test.each<[string, MarketRecord, MarketStats, string]>([
    ["no businesses", market({}), stats({ osm: listing({}) }), "No matching businesses are listed within 2 km of Portmouth."],
    ["no businesses, a market kept in miles", market({ radiusKm: 3.218688, unit: "mi" }), stats({ osm: listing({}) }), "No matching businesses are listed within 3.2 km (2 mi) of Portmouth."],
    ["one, without ratings", market({}), stats({ total: 1, osm: listing({ noWebsite: 1 }) }),
      `Found 1 business within 2 km of Portmouth. 100% list no website, 0% have no opening hours and 0% no phone number on their listing. ${FOUND_ONLY}`],
    ["one, with a rating", market({}), stats({ total: 1, osm: listing({ withSite: 1, checked: 1, loaded: 1, fromGoogle: 1, rated: 1, avgRating: 4.6 }) }),
      "Found 1 business within 2 km of Portmouth. 0% list no website, 0% have no opening hours and 0% no phone number on their listing. " +
        "Homepage checked: 1 — 0 didn’t load, 0 without HTTPS, 0 without a mobile viewport tag. The 1 rated business averages 4.6★."],
    ["many, with ratings: named by the market's name", RATED.market, RATED.stats,
      `Found 6 businesses within 2 km of Portmouth. 33% list no website, 33% have no opening hours and 33% no phone number on their listing. ${HOMEPAGES_3} ${RATINGS_4}`],
    ["many, without ratings", PLAIN.market, PLAIN.stats,
      `Found 3 businesses within 1.5 km of Kelby. 33% list no website, 33% have no opening hours and 67% no phone number on their listing. ${HOMEPAGE_1} ${FOUND_ONLY}`],
  ])("%s", (_name, m, st, expected) => {
    expect(scanSummary(m, st, "en")).toBe(expected);
  });

  const listed = (id: string, fields: Record<string, unknown>) =>
    ({ id, name: id, category: "bakery", marketId: "mk_1", source: "osm", website: null, phone: "", hours: "", rating: null, reviewCount: null, x: 0, y: 0, factors: {}, ...fields }) as unknown as BusinessRecord;
  const finished = [listed("a", { website: "a.example" }), listed("b", {})];
  const scan = { id: "sc_1", marketId: "mk_1", address: "Quay Street", title: "Quay Street", radiusKm: 2, unit: "km", categories: ["bakery"], source: "osm" } as unknown as ScanRecord;

  test.each<[string, MarketRecord | undefined, string]>([
    ["a finished scan carries the summary", market({}), "Portmouth"],
    ["a market gone while its scan ran is named after the scan", undefined, "Quay Street"],
  ])("%s", (_name, m, place) => {
    expect(summariseFinishedScan(validDoc(), m, finished, scan, NOW)).toBe(
      `Found 2 businesses within 2 km of ${place}. 50% list no website, 100% have no opening hours and 100% no phone number on their listing. ${NOT_CHECKED} ${FOUND_ONLY}`,
    );
  });

  test("the hook writes in the interface language", () => {
    lang.value = "fr";
    expect(summariseFinishedScan(validDoc(), market({}), [], scan, NOW)).toBe("Aucune entreprise correspondante n’est référencée à moins de 2 km de Portmouth.");
  });
});
