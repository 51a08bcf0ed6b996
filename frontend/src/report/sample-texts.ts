// The section texts of a sample market. Its demonstration data carries what
// real listings lack (map-pack positions, profiles, competitor strength,
// neighbourhood demand), so these texts say more than the real ones.

import type { MarketRecord } from "../scan/records.ts";
import { num } from "./fields.ts";
import { radiusText } from "./format.ts";
import { firstCategory } from "./stats.ts";
import { categoryLabel, categoryList, paragraphs, placeOf, sentences, strongestLeads, tierArgs, type Voice } from "./sentences.ts";
import type { MarketStats, NeighbourhoodRow, SectionKind } from "./types.ts";

export interface SampleContext {
  market: MarketRecord;
  stats: MarketStats;
  client: string;
  v: Voice;
}

type Writer = (c: SampleContext) => string;

const MAX_STARTERS = 10;

function competition(density: number, v: Voice): string {
  if (density > 4) return v.t("dense and competitive");
  if (density > 1.5) return v.t("moderately competitive");
  return v.t("thinly served");
}

function demandWord(demand: number | null, v: Voice): string {
  const d = demand ?? 0;
  if (d > 0.66) return v.t("high");
  if (d > 0.4) return v.t("moderate");
  return v.t("low");
}

function areaName(row: NeighbourhoodRow, v: Voice): string {
  return row.name.trim() || v.t("Area not listed");
}

function summary({ market, stats, client, v }: SampleContext): string {
  const scanned = v.t(
    "We scanned {0} {1} within {2} of {3}. The market is {4}: {5} businesses per km², an average rating of {6}★ and a median of {7} reviews.",
    stats.total, categoryList(market, v), radiusText(market, v.lang), placeOf(market), competition(stats.densityPerKm2, v),
    v.one(stats.densityPerKm2), v.one(stats.avgRating ?? 0), stats.medianReviews ?? 0,
  );
  const missing = stats.total - (stats.inMapPack ?? 0);
  return paragraphs(
    scanned,
    sentences(
      v.tn(stats.tiers.high, "{0} business scores as a high-opportunity lead for {1}.", "{0} businesses score as high-opportunity leads for {1}.", client),
      v.t("The clearest gaps are weak local search visibility ({0} are missing from the map pack) and thin review profiles.", v.share(missing, stats.total)),
      strongestLeads(stats, v),
    ),
  );
}

function overview({ market, stats, v }: SampleContext): string {
  const area = Math.round(stats.areaKm2);
  const residents = num(market.population);
  const income = num(market.medianIncome);
  let first: string;
  if (residents !== null && income !== null) {
    first = v.t("The scan covers about {0} km² around {1}, home to about {2} residents with a median household income of {3}.", area, placeOf(market), residents, income);
  } else if (residents !== null) first = v.t("The scan covers about {0} km² around {1}, home to about {2} residents.", area, placeOf(market), residents);
  else first = v.t("The scan covers about {0} km² around {1}.", area, placeOf(market));
  const rows = stats.byCategory.map((row) =>
    row.avgRating > 0
      ? v.t("{0}: {1}, average {2}★", categoryLabel(row.id, v), row.count, v.one(row.avgRating))
      : v.t("{0}: {1}, no ratings", categoryLabel(row.id, v), row.count),
  );
  return paragraphs(first, rows.length ? rows.join(" · ") + "." : "");
}

function map({ market, v }: SampleContext): string {
  return v.t("Each business is plotted at its position around {0} and coloured by its opportunity tier. The map shows positions only, without a street basemap.", placeOf(market));
}

function competitors({ stats, v }: SampleContext): string {
  const threats = stats.topThreats;
  const best = threats[0];
  if (!best) return v.t("No competitors were found in this radius.");
  const benchmark = best.rating === null
    ? v.t("{0} is the benchmark to beat: no rating yet, {1} reviews and a local search score of {2}.", best.name, best.reviewCount ?? 0, best.localSeo)
    : v.t("{0} is the benchmark to beat: rated {1}★ from {2} reviews, with a local search score of {3}.", best.name, v.one(best.rating), best.reviewCount ?? 0, best.localSeo);
  const ratings = threats.map((t) => t.rating).filter((r): r is number => r !== null);
  const mean = ratings.length ? ratings.reduce((a, r) => a + r, 0) / ratings.length : null;
  return sentences(
    benchmark,
    mean === null ? "" : v.tn(ratings.length, "The strongest competitor is rated {1}★.", "The {0} strongest competitors average {1}★.", v.one(mean)),
  );
}

function density({ stats, v }: SampleContext): string {
  const pocket = stats.byNeighborhood[0];
  return paragraphs(
    v.t("Density averages {0} businesses per km² across the scan area.", v.one(stats.densityPerKm2)),
    pocket
      ? v.tn(
          pocket.count,
          "{1} is the most underserved pocket in the radius: {0} business against {2} demand.",
          "{1} is the most underserved pocket in the radius: {0} businesses against {2} demand.",
          areaName(pocket, v), demandWord(pocket.demand, v),
        )
      : "",
  );
}

function opportunities({ stats, v }: SampleContext): string {
  return v.t(
    "Of {0} businesses, {1} are high, {2} medium and {3} low opportunity under the current scoring rules (average score {4}). Scores weigh measured signals — reviews, rating, search visibility, website and profile quality — plus AI-read review themes and estimated area demand.",
    ...tierArgs(stats),
  );
}

function seo({ market, stats, v }: SampleContext): string {
  const total = stats.total;
  const first = firstCategory(market);
  const label = first ? categoryLabel(first, v) : v.t("businesses");
  const pocket = stats.byNeighborhood[0];
  return paragraphs(
    v.t(
      "{0} of businesses are missing from the map pack, {1} have an unclaimed profile, {2} list no website and {3} have a site that scores below 50 for mobile speed.",
      v.share(total - (stats.inMapPack ?? 0), total), v.share(stats.unclaimed ?? 0, total), v.share(total - stats.withWebsite, total), v.share(stats.slowSites ?? 0, total),
    ),
    pocket
      ? v.t("Recommended focus: for {0} around {1}, claim and complete every business profile, win a place in the map pack, and build fast mobile websites with online booking.", label, areaName(pocket, v))
      : v.t("Recommended focus: for {0}, claim and complete every business profile, win a place in the map pack, and build fast mobile websites with online booking.", label),
  );
}

function gaps({ stats, v }: SampleContext): string {
  const rows = stats.byNeighborhood.slice(0, 3).map((row, i) =>
    v.t(
      "{0}. {1} — {2}, {3}, demand {4}.",
      String(i + 1), areaName(row, v), v.tn(row.count, "{0} business", "{0} businesses"),
      row.avgRating > 0 ? v.t("average {0}★", v.one(row.avgRating)) : v.t("no ratings"), demandWord(row.demand, v),
    ),
  );
  if (rows.length === 0) return v.t("No neighbourhoods stand out in this radius.");
  return paragraphs(v.t("The areas where demand runs furthest ahead of the businesses already there:"), ...rows);
}

function strategy({ stats, v }: SampleContext): string {
  const starters = Math.min(stats.tiers.high, MAX_STARTERS);
  const first = starters > 0
    ? v.tn(
        starters,
        "Start with the {0} highest-scoring business: it has the most to gain from better local visibility.",
        "Start with the {0} highest-scoring businesses: they have the most to gain from better local visibility.",
      )
    : v.t("No business reaches the high-opportunity tier yet, so start at the top of the opportunity rankings.");
  return paragraphs(
    first,
    v.t("Open with a free audit of the profile and website that sets the gaps beside the benchmark. Then offer a package: profile clean-up and map-pack work first, a fast mobile website with online booking second, and a review program to keep the momentum."),
  );
}

const SAMPLE: Record<SectionKind, Writer> = { summary, overview, map, competitors, density, opportunities, seo, gaps, strategy };

export function sampleText(kind: SectionKind, context: SampleContext): string {
  return SAMPLE[kind](context);
}
