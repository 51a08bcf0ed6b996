// Sample businesses (demonstration data, no `source`): scored as the weighted
// mean of their nine factor values under the user's weights.
//
// Their raw attributes, read only by sampleFactors:
//   seo       { score 0–100, inMapPack }
//   web       { mobileSpeed 0–100, mobileFriendly, https, onlineBooking }
//   profile   { claimed, completeness 0–100, photos, postedRecently (within 90 days) }
//   sentiment { positiveShare 0–1, complaints: string[] }
//   reviewVelocity (new reviews per month), rating, reviewCount, website, x and y (metres)

import { formatNumber, t, tn } from "../i18n/i18n.ts";
import { FACTOR_KEYS, SCORING, categoryInfo, type FactorKey } from "./constants.ts";
import { clamp01, joinList } from "./facts.ts";
import type { ScoreRow, ScoredBusiness, Weights } from "./types.ts";

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null;
}
function num(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

function factor(b: ScoredBusiness, key: FactorKey): { value: number | null; detail: string } {
  const f = obj(obj(b.factors)?.[key]);
  const value = num(f?.value);
  return { value: value === null ? null : clamp01(value), detail: typeof f?.detail === "string" ? f.detail : "" };
}

/** A sample business whose nine factor values are all there. */
export function hasCompleteFactors(b: ScoredBusiness): boolean {
  return FACTOR_KEYS.every((k) => factor(b, k).value !== null);
}

function weightSum(weights: Weights): number {
  let sum = 0;
  for (const k of FACTOR_KEYS) sum += weights[k];
  return sum;
}

export function sampleScore(b: ScoredBusiness, weights: Weights): number {
  const sum = weightSum(weights);
  if (sum <= 0) return 0;
  let total = 0;
  for (const k of FACTOR_KEYS) total += weights[k] * (factor(b, k).value ?? 0);
  return Math.round((total / sum) * 100);
}

export function sampleRows(b: ScoredBusiness, weights: Weights): ScoreRow[] {
  const sum = weightSum(weights) || 1;
  const rows = SCORING.factors.map((f): ScoreRow => {
    const { value, detail } = factor(b, f.key);
    return { id: f.key, key: f.key, label: t(f.label), detail, value, strength: 1, points: (weights[f.key] * (value ?? 0) * 100) / sum, from: "sample", known: true };
  });
  return rows.sort((a, c) => c.points - a.points);
}

export function explainSample(b: ScoredBusiness, weights: Weights): string {
  const S = SCORING.sample;
  const top = sampleRows(b, weights)
    .slice(0, S.phraseRows)
    .filter((r) => r.value !== null && r.value > S.phraseAbove)
    .map((r) => r.id);
  const count = num(b.reviewCount) ?? 0;
  const rating = num(b.rating);
  const hasSite = typeof b.website === "string" && b.website.trim() !== "";
  const complaints = obj(b.sentiment)?.complaints;
  const complaint = Array.isArray(complaints) && typeof complaints[0] === "string" ? complaints[0] : "";
  const phrases: string[] = [];
  let reviewsSaid = false;
  for (const id of top) {
    if ((id === "reviews" || id === "momentum") && !reviewsSaid) {
      reviewsSaid = true;
      phrases.push(tn(count, "under-reviewed for its category ({0} review)", "under-reviewed for its category ({0} reviews)"));
    } else if (id === "reputation" && rating !== null) phrases.push(t("rated {0}★, below nearby rivals", formatNumber(rating, 1)));
    else if (id === "website") phrases.push(hasSite ? t("its website is slow on mobile") : t("it has no website"));
    else if (id === "seo") phrases.push(obj(b.seo)?.inMapPack === true ? t("it ranks for few local keywords") : t("it’s missing from the local map pack"));
    else if (id === "profile") phrases.push(obj(b.profile)?.claimed === false ? t("its business profile is unclaimed") : t("its business profile is thin"));
    else if (id === "sentiment" && complaint) phrases.push(t("reviews keep mentioning {0}", complaint.toLowerCase()));
  }
  if (phrases.length === 0) return t("Well run and well reviewed. Low priority as a lead, but worth tracking as a competitor benchmark.");
  const first = joinList(phrases);
  const out = [`${first.charAt(0).toUpperCase()}${first.slice(1)}.`];
  if ((factor(b, "demand").value ?? 0) > S.strongDemand) out.push(t("Demand in the area is strong, so improvements should convert quickly."));
  if (top.includes("website")) out.push(t("Lead with a fast mobile site and online booking."));
  else if (top.includes("seo") || top.includes("profile")) out.push(t("Lead with a local SEO and profile clean-up package."));
  else out.push(t("Lead with a review-generation program."));
  return out.join(" ");
}

// ---- Factor values of demonstration data ------------------------------------------

/** What sampleFactors needs of another sample business of the same category. */
export type SamplePeer = ScoredBusiness;

function median(values: number[]): number | null {
  if (values.length === 0) return null;
  const s = [...values].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid]! : (s[mid - 1]! + s[mid]!) / 2;
}

/** How strong a competitor a sample business is, 0 to 100. */
export function sampleThreat(b: ScoredBusiness): number {
  const T = SCORING.sample.threat;
  const rating = num(b.rating);
  const typical = categoryInfo(b.category).typicalReviews ?? 100;
  const profile = obj(b.profile);
  const completeness = num(profile?.completeness) ?? 0;
  const ratingPart = rating === null ? 0 : clamp01((rating - T.ratingFloor) / T.ratingSpan);
  const reviewsPart = clamp01((num(b.reviewCount) ?? 0) / (typical * T.reviewsFactor));
  const seoPart = (num(obj(b.seo)?.score) ?? 0) / 100;
  const profilePart = profile?.claimed === true ? completeness / 100 : T.unclaimedProfile;
  return Math.round(100 * (T.rating * ratingPart + T.reviews * reviewsPart + T.seo * seoPart + T.profile * profilePart));
}

/** Whether the raw attributes the factor values are made from are all there. */
export function hasSampleAttributes(b: ScoredBusiness): boolean {
  const seo = obj(b.seo);
  const profile = obj(b.profile);
  return num(b.reviewCount) !== null && num(seo?.score) !== null && profile !== null && num(profile.completeness) !== null && obj(b.sentiment) !== null;
}

/**
 * The nine factor values of a sample business from its raw attributes.
 * `peers` are the other sample businesses (any category; only those of the
 * same category with complete data are used); `demand` is the area's demand
 * (0 to 1) at the business's position.
 */
export function sampleFactors(b: ScoredBusiness, peers: readonly SamplePeer[], demand: number): Record<FactorKey, { value: number; detail: string }> {
  const S = SCORING.sample;
  const same = peers.filter((p) => p !== b && p.id !== b.id && p.category === b.category && hasSampleAttributes(p));
  const count = num(b.reviewCount) ?? 0;
  const rating = num(b.rating);
  const seo = obj(b.seo);
  const web = obj(b.web);
  const profile = obj(b.profile);
  const sentiment = obj(b.sentiment);
  const hasSite = typeof b.website === "string" && b.website.trim() !== "";

  const med = median(same.map((p) => num(p.reviewCount)!)) ?? categoryInfo(b.category).typicalReviews ?? count;
  const reviews = clamp01(1 - count / (med * S.reviewsMedianFactor || 1));
  const peerRatings = same.map((p) => num(p.rating)).filter((r): r is number => r !== null);
  const meanRating = peerRatings.length ? peerRatings.reduce((a, r) => a + r, 0) / peerRatings.length : S.peerRating;
  const reputation = rating === null ? S.noRating : clamp01((meanRating + S.ratingMargin - rating) / S.ratingSpan);
  const seoValue = clamp01((1 - (num(seo?.score) ?? 0) / 100) * S.seoShare + (seo?.inMapPack === true ? 0 : S.notInMapPack));
  const booking = categoryInfo(b.category).booking;
  const website = !hasSite
    ? 1
    : clamp01(
        (1 - (num(web?.mobileSpeed) ?? 0) / 100) * S.speedShare +
          (web?.mobileFriendly === true ? 0 : S.notMobileFriendly) +
          (web?.https === true ? 0 : S.noHttps) +
          (booking && web?.onlineBooking !== true ? S.noBooking : 0),
      );
  const claimed = profile?.claimed === true;
  const profileValue = !claimed
    ? S.unclaimed
    : clamp01((1 - (num(profile?.completeness) ?? 0) / 100) * S.completenessShare + ((num(profile?.photos) ?? 0) < S.fewPhotos ? S.fewPhotosPenalty : 0) + (profile?.postedRecently === true ? 0 : S.noPosts));
  const momentum = clamp01(1 - (num(b.reviewVelocity) ?? 0) / S.momentumPerMonth);
  const complaints = Array.isArray(sentiment?.complaints) ? sentiment.complaints.length : 0;
  const sentimentValue = clamp01((1 - (num(sentiment?.positiveShare) ?? 1)) * S.sentimentShare + S.perComplaint * complaints);
  const threat = sampleThreat(b);
  const x = num(b.x) ?? 0;
  const y = num(b.y) ?? 0;
  const stronger = same.filter((p) => {
    const dx = (num(p.x) ?? 0) - x;
    const dy = (num(p.y) ?? 0) - y;
    return sampleThreat(p) - threat > S.pressureMargin && Math.hypot(dx, dy) <= S.pressureMetres;
  }).length;
  return {
    reviews: { value: reviews, detail: tn(count, "{0} review · local median {1}", "{0} reviews · local median {1}", Math.round(med)) },
    reputation: { value: reputation, detail: rating === null ? t("No rating yet") : "" },
    seo: { value: seoValue, detail: "" },
    website: { value: website, detail: hasSite ? "" : t("No website found") },
    profile: { value: profileValue, detail: claimed ? "" : t("Listing unclaimed") },
    momentum: { value: momentum, detail: "" },
    sentiment: { value: sentimentValue, detail: "" },
    pressure: { value: clamp01(stronger / S.pressureCount), detail: "" },
    demand: { value: clamp01(S.demandBase + S.demandShare * clamp01(demand)), detail: "" },
  };
}
