// The section texts of a report: one entry point for every kind, and the
// texts of real markets (listings and homepage checks). Sample markets have
// their own texts in sample-texts.ts.

import type { Lang } from "../i18n/i18n.ts";
import type { MarketRecord } from "../scan/records.ts";
import { radiusText } from "./format.ts";
import { sampleText } from "./sample-texts.ts";
import {
  categoryLabel, categoryList, clientName, hasRatings, homepageSentence, isImported, listingSentence, paragraphs, placeOf,
  ratingsSentence, sentences, strongestLeads, tierArgs, voice, type Voice,
} from "./sentences.ts";
import { emptyListingStats } from "./listing.ts";
import type { ListingStats, MarketStats, SectionKind } from "./types.ts";

/** What every real-market text reads. */
export interface RealContext {
  market: MarketRecord;
  stats: MarketStats;
  osm: ListingStats;
  client: string;
  v: Voice;
}

type Writer = (c: RealContext) => string;

function summary({ market, stats, osm, client, v }: RealContext): string {
  const found = isImported(stats)
    ? v.t("The imported list has {0} {1}.", stats.total, categoryList(market, v))
    : v.t("We found {0} {1} within {2} of {3}.", stats.total, categoryList(market, v), radiusText(market, v.lang), placeOf(market));
  const high = v.tn(
    stats.tiers.high,
    "{0} business scores as a high-opportunity lead for {1} on these facts.",
    "{0} businesses score as high-opportunity leads for {1} on these facts.",
    client,
  );
  const ratings = hasRatings(stats)
    ? ratingsSentence(osm, v)
    : v.t("The listings don’t include ratings, reviews or search rankings, so this analysis leaves them out.");
  return paragraphs(
    sentences(found, listingSentence(osm, stats.total, v), homepageSentence(osm, v)),
    sentences(high, strongestLeads(stats, v), ratings),
  );
}

/** "Dentists: 4 · Hair salons: 2." */
export function categoryCounts(stats: MarketStats, v: Voice): string {
  if (stats.byCategory.length === 0) return "";
  return stats.byCategory.map((row) => v.t("{0}: {1}", categoryLabel(row.id, v), row.count)).join(" · ") + ".";
}

function overview({ market, stats, v }: RealContext): string {
  const area = isImported(stats)
    ? v.t("An imported list covers no scan area, so area statistics such as population and income aren’t included.")
    : v.t(
        "{0} covers about {1} km² inside the scan radius. Area statistics such as population and income aren’t available for real markets.",
        placeOf(market), Math.round(stats.areaKm2),
      );
  return paragraphs(area, categoryCounts(stats, v));
}

function map({ market, stats, v }: RealContext): string {
  return isImported(stats)
    ? v.t("Only rows with coordinates in the file are plotted. The map shows positions only, without a street basemap.")
    : v.t("Businesses are plotted at their listed coordinates around {0}. The map shows positions only, without a street basemap.", placeOf(market));
}

function competitors({ stats, osm, v }: RealContext): string {
  if (!hasRatings(stats)) {
    return v.t("Competitor strength — ratings, review counts and search rankings — isn’t in the listings. Each business’s profile lists its nearest competitors in the same category, by distance.");
  }
  return sentences(ratingsSentence(osm, v), v.t("Search rankings aren’t in the listings. Each business’s profile lists its nearest competitors in the same category, by distance."));
}

function density({ stats, v }: RealContext): string {
  return isImported(stats)
    ? v.t("Density needs a scan area, and an imported list doesn’t cover one.")
    : v.t("Density averages {0} listed businesses per km². Listing coverage varies from street to street, so treat this as a lower bound.", v.one(stats.densityPerKm2));
}

function opportunities({ stats, v }: RealContext): string {
  const how = hasRatings(stats)
    ? v.t("For real businesses the score uses only facts: their listing (website, opening hours, phone, address, rating and number of reviews), a check of their homepage in the Windows app (whether it loads, HTTPS, mobile layout, load time, title and description, platform, booking, social links, copyright year) and, where it was run, the website audit (speed on phones, security, search basics, contact options, email setup, visitor analytics, accessibility). Facts not checked yet count as typical, never as good or bad.")
    : v.t("For real businesses the score uses only facts: their listing (website, opening hours, phone, address), a check of their homepage in the Windows app (whether it loads, HTTPS, mobile layout, load time, title and description, platform, booking, social links, copyright year) and, where it was run, the website audit (speed on phones, security, search basics, contact options, email setup, visitor analytics, accessibility). Facts not checked yet count as typical, never as good or bad.");
  return sentences(v.t("Of {0} businesses, {1} are high, {2} medium and {3} low opportunity (average score {4}).", ...tierArgs(stats)), how);
}

function seo({ stats, osm, v }: RealContext): string {
  return paragraphs(
    sentences(
      v.t("Search rankings and map-pack positions aren’t in the listings."),
      v.t("{0} of businesses list no website.", v.share(osm.noWebsite, stats.total)),
      homepageSentence(osm, v),
    ),
    v.t("Recommended focus: a website for every business without one, HTTPS and a mobile-friendly layout for the sites that lack them, and complete listings (hours, phone, website) on maps and directories."),
  );
}

function gaps({ v }: RealContext): string {
  return v.t("Underserved areas need demand estimates, which aren’t available for real markets.");
}

function strategy({ stats, osm, v }: RealContext): string {
  const first = v.tn(
    osm.noWebsite + osm.unreachable,
    "Start with the {0} business that lists no website or whose site didn’t load: the gap is plain to see and quick to fix.",
    "Start with the {0} businesses that list no website or whose site didn’t load: the gap is plain to see and quick to fix.",
  );
  const cleanUp = v.t("Then offer a listing clean-up to the {0} without opening hours and the {1} without a phone number.", osm.noHours, osm.noPhone);
  const then = hasRatings(stats)
    ? sentences(cleanUp, osm.fewReviews > 0 ? v.tn(osm.fewReviews, "A review program fits the {0} business with fewer than 10 reviews.", "A review program fits the {0} businesses with fewer than 10 reviews.") : "")
    : sentences(cleanUp, v.t("Check ratings and reviews by hand before pitching — the listings don’t include them."));
  return paragraphs(first, then);
}

const REAL: Record<SectionKind, Writer> = { summary, overview, map, competitors, density, opportunities, seo, gaps, strategy };

/**
 * The body of one section: paragraphs separated by one blank line, in `lang`.
 * A report whose market is gone has nothing to say.
 */
export function sectionText(kind: SectionKind, market: MarketRecord | undefined, stats: MarketStats, preparedFor: string, lang: Lang): string {
  if (!market) return "";
  const v = voice(lang);
  const client = clientName(preparedFor, v);
  if (stats.source === "sample") return sampleText(kind, { market, stats, client, v });
  return REAL[kind]({ market, stats, osm: stats.osm ?? emptyListingStats(), client, v });
}
