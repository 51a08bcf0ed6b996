// Opportunity scoring: how much a business needs what the user sells, as a
// score from 0 to 100, a tier by the user's thresholds and, for businesses
// found by a scan, a confidence in the evidence behind it.
//
// Everything runs synchronously from workspace data. Scores are never stored:
// they are remembered per business object, and the workspace replaces a
// business object whenever it changes.
//
//   summaryFor(business, settings, audit?)  → { score, tier, confidence, scored }   (cached)
//   scoreBusiness(business, settings, audit?, now?) → ScoreReport                  (rows, texts)
//   factScore(business, { now, audit, weights }) → FactScore                       (cached)
//   webState(business, { now, audit, weights }) → "none" | "social" | "down" | "unchecked" | "live"
//   rankBusinesses(businesses, settings, auditOf?) → businesses, best first
//   compareBusinesses(a, b, summaryA, summaryB) → ordering number
//   auditFor(doc, business) → the usable audit record, or null
//   defaultScoring, normaliseScoring(stored), choosePreset, setWeight, setThresholds, tier

import { factScoreUncached, factTexts, usableAudit } from "./facts.ts";
import { explainFact } from "./explain.ts";
import { explainSample, sampleRows, sampleScore, hasCompleteFactors } from "./sample.ts";
import { normaliseScoring, tier } from "./settings.ts";
import type { AuditInput, Confidence, FactScore, WebState, ScoreReport, ScoreRow, ScoreSummary, ScoredBusiness, ScoringSettings, Weights } from "./types.ts";
import { SCORING } from "./constants.ts";
import { lang, t } from "../i18n/i18n.ts";

export * from "./types.ts";
export { SCORING, FACTOR_KEYS, PRESET_NAMES, categoryInfo, type FactorKey, type Preset, type PresetName } from "./constants.ts";
export { defaultScoring, normaliseScoring, choosePreset, setWeight, setThresholds, tier, presetWeights, storedScoring } from "./settings.ts";
export { sampleFactors, type SamplePeer } from "./sample.ts";
export { usableAudit, curve, normaliseName, generatorRule } from "./facts.ts";

export type BusinessKind = "fact" | "sample" | "import";

/** How a business is scored, by its `source`. */
export function businessKind(business: ScoredBusiness): BusinessKind {
  const source = business.source;
  if (source === "google" || source === "osm") return "fact";
  if (source === undefined || source === null) return "sample";
  return "import";
}

function now(): number {
  return Date.now();
}

// ---- The fact score, remembered per business object -------------------------

interface FactEntry {
  audit: AuditInput | null;
  day: number;
  reviews: number;
  rating: number;
  /** False when only the numbers were computed, for a summary. */
  detailed: boolean;
  /** The language of the sentences, when detailed. */
  lang: string;
  value: FactScore;
}

const factCache = new WeakMap<object, FactEntry>();
let factComputations = 0;

/** Review multipliers from the user's weights: the base weights count as 1. */
export function reviewMultipliers(weights: Weights | null | undefined): { reviews: number; rating: number } {
  const m = (w: unknown, base: number) => (typeof w === "number" && Number.isFinite(w) ? Math.min(3, Math.max(0, w / base)) : 1);
  return { reviews: m(weights?.reviews, SCORING.reputationBase.reviews), rating: m(weights?.reputation, SCORING.reputationBase.reputation) };
}

function cachedFact(business: ScoredBusiness, at: number, audit: AuditInput | null, weights: Weights | null | undefined, detailed: boolean): FactScore {
  const mult = business.source === "google" ? reviewMultipliers(weights) : { reviews: 1, rating: 1 };
  const day = Math.floor(at / SCORING.dayMs);
  const known = factCache.get(business);
  const sentences = !detailed || (known !== undefined && known.detailed && known.lang === lang.value);
  if (known && sentences && known.audit === audit && known.day === day && known.reviews === mult.reviews && known.rating === mult.rating) return known.value;
  factComputations++;
  const value = factScoreUncached(business, at, audit, mult, detailed);
  factCache.set(business, { audit, day, reviews: mult.reviews, rating: mult.rating, detailed, lang: lang.value, value });
  return value;
}

/**
 * The fact score of a business found by a scan, with its explanation rows.
 * Remembered until the business object, its audit record, the day (UTC) or
 * one of the two review multipliers changes.
 */
export function factScore(business: ScoredBusiness, options: { now?: number; audit?: AuditInput | null; weights?: Weights | null } = {}): FactScore {
  return cachedFact(business, options.now ?? now(), options.audit ?? null, options.weights, true);
}

/**
 * The web state scoring decided on ("none", "social", "down", "unchecked",
 * "live"), without building the explanation rows, so lists can show it for
 * every business cheaply.
 */
export function webState(business: ScoredBusiness, options: { now?: number; audit?: AuditInput | null; weights?: Weights | null } = {}): WebState {
  return cachedFact(business, options.now ?? now(), options.audit ?? null, options.weights, false).state;
}

// ---- Score, tier, confidence ---------------------------------------------------

/** The score of a business under the given weights. Imported businesses score 0 and count as unscored. */
export function score(business: ScoredBusiness, weights: Weights, audit: AuditInput | null = null, at?: number): number {
  const kind = businessKind(business);
  if (kind === "fact") return cachedFact(business, at ?? now(), audit, weights, false).score;
  if (kind === "import") return 0;
  return sampleScore(business, weights);
}

export function confidence(business: ScoredBusiness, audit: AuditInput | null = null, weights?: Weights, at?: number): Confidence {
  const kind = businessKind(business);
  if (kind === "import") return "low";
  if (kind === "sample") return "high";
  return cachedFact(business, at ?? now(), audit, weights, false).confidence;
}

function summarise(business: ScoredBusiness, settings: ScoringSettings, audit: AuditInput | null, at: number): ScoreSummary {
  const kind = businessKind(business);
  if (kind === "import") return { score: 0, tier: "low", confidence: "low", scored: false };
  if (kind === "sample") {
    const s = sampleScore(business, settings.weights);
    return { score: s, tier: tier(s, settings), confidence: "high", scored: true };
  }
  const fact = cachedFact(business, at, audit, settings.weights, false);
  return { score: fact.score, tier: tier(fact.score, settings), confidence: fact.confidence, scored: true };
}

interface SummaryEntry {
  settings: ScoringSettings;
  audit: AuditInput | null;
  value: ScoreSummary;
}

const summaryCache = new WeakMap<object, SummaryEntry>();
let summaryComputations = 0;

/**
 * The score summary lists and pages use, remembered per business object until
 * the settings object or the business's audit record changes. Pass the stored
 * `scoring` object or settings from this module; anything else is read through
 * normaliseScoring, which returns the same object for the same stored value.
 */
export function summaryFor(business: ScoredBusiness, settings: ScoringSettings | Record<string, unknown>, audit: AuditInput | null = null, at?: number): ScoreSummary {
  const s = normaliseScoring(settings);
  const known = summaryCache.get(business);
  if (known && known.settings === s && known.audit === audit) return known.value;
  summaryComputations++;
  const value = Object.freeze(summarise(business, s, audit, at ?? now()));
  summaryCache.set(business, { settings: s, audit, value });
  return value;
}


/** How many summaries and fact scores were computed (not taken from memory); for tests and benchmarks. */
export function scoringCounters(): { summaries: number; facts: number } {
  return { summaries: summaryComputations, facts: factComputations };
}

// ---- Explanations --------------------------------------------------------------

/** Explanation rows, most points first. Imported businesses have none. */
export function scoreRows(business: ScoredBusiness, weights: Weights, audit: AuditInput | null = null, at?: number): ScoreRow[] {
  const kind = businessKind(business);
  if (kind === "import") return [];
  if (kind === "sample") return sampleRows(business, weights);
  return factScore(business, { now: at ?? now(), audit, weights }).rows;
}

/** The short paragraph that says why a business scores as it does. */
export function explanation(business: ScoredBusiness, weights: Weights, audit: AuditInput | null = null, at?: number): string {
  const kind = businessKind(business);
  if (kind === "import") return importText(business);
  const when = at ?? now();
  if (kind === "sample" && hasCompleteFactors(business)) return explainSample(business, weights);
  return explainFact(business, factScore(business, { now: when, audit, weights }), when);
}

function importText(business: ScoredBusiness): string {
  const hasSite = typeof business.website === "string" && business.website.trim() !== "";
  return hasSite
    ? t("Imported from your file, so it isn’t scored yet: ratings, reviews and website checks aren’t in it. Run a website check before you pitch it.")
    : t("Imported from your file, so it isn’t scored yet: ratings, reviews and website checks aren’t in it.");
}

/** Everything the business drawer shows about a score. */
export function scoreBusiness(business: ScoredBusiness, stored: ScoringSettings | Record<string, unknown>, audit: AuditInput | null = null, at?: number): ScoreReport {
  const settings = normaliseScoring(stored);
  const when = at ?? now();
  const kind = businessKind(business);
  // The detailed fact score first, so the summary takes it from memory.
  if (kind === "fact") factScore(business, { now: when, audit, weights: settings.weights });
  const summary = summarise(business, settings, audit, when);
  const base = { ...summary, kind, explanation: explanation(business, settings.weights, audit, when) };
  if (kind === "import") {
    return { ...base, fact: null, coverage: null, rows: [], pending: [], chain: null, factsText: null, coverageText: null, note: t("Not scored: your file has no ratings, reviews or website checks") };
  }
  if (kind === "sample") {
    return { ...base, fact: null, coverage: null, rows: sampleRows(business, settings.weights), pending: [], chain: null, factsText: null, coverageText: null, note: null };
  }
  const fact = factScore(business, { now: when, audit, weights: settings.weights });
  const texts = factTexts(fact);
  return { ...base, fact, coverage: fact.coverage, rows: fact.rows, pending: fact.pending, chain: fact.chain, factsText: texts.facts, coverageText: texts.coverage, note: null };
}

// ---- Ordering ------------------------------------------------------------------

const CONFIDENCE_RANK: Record<Confidence, number> = { high: 0, medium: 1, low: 2 };
const collator = new Intl.Collator();

function distance(b: ScoredBusiness): number {
  return typeof b.distanceKm === "number" && Number.isFinite(b.distanceKm) ? b.distanceKm : Number.POSITIVE_INFINITY;
}

/** "Best first": scored before imported, higher score, higher confidence, nearer, name, id. */
export function compareBusinesses(a: ScoredBusiness, b: ScoredBusiness, sa: ScoreSummary, sb: ScoreSummary): number {
  if (sa.scored !== sb.scored) return sa.scored ? -1 : 1;
  if (sa.score !== sb.score) return sb.score - sa.score;
  if (sa.confidence !== sb.confidence) return CONFIDENCE_RANK[sa.confidence] - CONFIDENCE_RANK[sb.confidence];
  const da = distance(a);
  const db = distance(b);
  if (da !== db) return da < db ? -1 : 1;
  const byName = collator.compare(String(a.name ?? ""), String(b.name ?? ""));
  if (byName !== 0) return byName;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** The businesses best first. `auditOf` gives each business's audit record (see auditFor). */
export function rankBusinesses<B extends ScoredBusiness>(businesses: readonly B[], settings: ScoringSettings | Record<string, unknown>, auditOf?: (b: B) => AuditInput | null, at?: number): B[] {
  const s = normaliseScoring(settings);
  const summaries = new Map<B, ScoreSummary>();
  for (const b of businesses) summaries.set(b, summaryFor(b, s, auditOf ? auditOf(b) : null, at));
  return [...businesses].sort((a, b) => compareBusinesses(a, b, summaries.get(a)!, summaries.get(b)!));
}

/**
 * The audit record of a business kept in the workspace's `diagnoses`, when
 * scoring may use it: not a sample, made for this business and for the
 * website it lists now, and with checks.
 */
export function auditFor(doc: { diagnoses?: Record<string, unknown> | undefined }, business: ScoredBusiness): AuditInput | null {
  const table = doc.diagnoses;
  if (typeof table !== "object" || table === null || !Object.hasOwn(table, business.id)) return null;
  const record = table[business.id];
  return usableAudit(record, business) ? (record as AuditInput) : null;
}
