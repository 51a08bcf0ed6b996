// The shapes scoring reads and the records it produces. The input shapes are
// structural and loose on purpose: stored workspace data is outside input, so
// every field may be missing or of the wrong type, and the scorer checks each
// one where it reads it.

import type { FactorKey, Preset } from "./constants.ts";

/** The website facts of the homepage check, as the desktop program returns them. */
export interface SiteFactsInput {
  checkedAt?: unknown;
  url?: unknown;
  finalUrl?: unknown;
  ok?: unknown;
  error?: unknown;
  status?: unknown;
  https?: unknown;
  certValid?: unknown;
  responseMs?: unknown;
  bytes?: unknown;
  truncated?: unknown;
  title?: unknown;
  description?: unknown;
  viewport?: unknown;
  generator?: unknown;
  copyrightYear?: unknown;
  booking?: unknown;
  social?: unknown;
}

/** One factor of a sample business: how bad (0 to 1) and why. */
export interface FactorInput {
  value?: unknown;
  detail?: unknown;
  short?: unknown;
}

/** The fields of a business record that scoring reads. */
export interface ScoredBusiness {
  id: string;
  name: string;
  category?: unknown;
  /** "google" or "osm" for found businesses, "import" for the user's file, absent for samples. */
  source?: unknown;
  website?: unknown;
  hours?: unknown;
  phone?: unknown;
  address?: unknown;
  rating?: unknown;
  reviewCount?: unknown;
  distanceKm?: unknown;
  google?: unknown;
  osm?: unknown;
  publishedEmail?: unknown;
  site?: unknown;
  factors?: unknown;
  /** Raw attributes of sample businesses (see sample.ts). */
  seo?: unknown;
  web?: unknown;
  profile?: unknown;
  sentiment?: unknown;
  reviewVelocity?: unknown;
  x?: unknown;
  y?: unknown;
}

/** The website audit of one business, as kept in the workspace's `diagnoses`. */
export interface AuditInput {
  businessId?: unknown;
  sample?: unknown;
  website?: unknown;
  at?: unknown;
  sections?: unknown;
  findings?: unknown;
  checks?: unknown;
}

export type Tier = "high" | "medium" | "low";
export type Confidence = "high" | "medium" | "low";
export type WebState = "none" | "social" | "down" | "unchecked" | "live";
export type Source = "listing" | "website" | "audit";

export type SignalId =
  | "website" | "reachable" | "https" | "mobile" | "booking" | "freshness" | "meta" | "speed" | "hours" | "phone"
  | "reviews" | "stack" | "conversion" | "social" | "email" | "analytics" | "access" | "audit" | "address" | "rating";

/** One fact of the fact model. */
export interface Signal {
  id: SignalId;
  /** The row group it is shown in. */
  key: SignalId;
  label: string;
  /** How bad, 0 to 1; null when unknown. */
  value: number | null;
  weight: number;
  /** How sure the value is; 0 when unknown. */
  strength: number;
  typical: number;
  /** What counts: the typical value moved towards the value by the strength. */
  effective: number;
  detail: string;
  from: Source;
  at?: number;
  /** Which tool would supply the missing fact. */
  fill?: "windows" | "audit";
}

/** One explanation row: a signal, or a factor of a sample business, with its points. */
export interface ScoreRow {
  id: string;
  key: string;
  label: string;
  detail: string;
  value: number | null;
  strength: number;
  /** Signals only: what an unknown fact counts as, and what this one counts as. */
  typical?: number;
  effective?: number;
  points: number;
  from?: Source | "sample";
  at?: number;
  fill?: "windows" | "audit";
  known: boolean;
}

export interface ChainRow {
  label: string;
  detail: string;
  points: number;
  sameName: boolean;
}

/** The score record of a real business. */
export interface FactScore {
  score: number;
  exact: number;
  used: Signal[];
  unchecked: Signal[];
  coverage: number;
  confidence: Confidence;
  facts: number;
  rows: ScoreRow[];
  pending: ScoreRow[];
  chain: ChainRow | null;
  state: WebState;
  audited: boolean;
  checked: boolean;
  /** True when the homepage loaded but was a placeholder page. */
  placeholder: boolean;
  /** The copyright year the freshness signal read, if any. */
  copyrightYear: number | null;
  /** The unchained d and chained d′ of the curve, kept for the explanation and tests. */
  d: number;
  chained: number;
}

export type Weights = Readonly<Record<FactorKey, number>>;

export interface ScoringSettings {
  preset: Preset;
  weights: Weights;
  highAt: number;
  mediumAt: number;
}

/** What lists and pages use. */
export interface ScoreSummary {
  score: number;
  tier: Tier;
  confidence: Confidence;
  /** False for imported businesses: they are shown as not scored and ranked last. */
  scored: boolean;
}

/** Everything the business drawer shows about a score. */
export interface ScoreReport extends ScoreSummary {
  kind: "fact" | "sample" | "import";
  /** The fact score of a real business, or null. */
  fact: FactScore | null;
  coverage: number | null;
  rows: ScoreRow[];
  pending: ScoreRow[];
  chain: ChainRow | null;
  /** "Based on 7 facts from its listing · high confidence", for real businesses. */
  factsText: string | null;
  /** "64% of the evidence is known. …", for real businesses. */
  coverageText: string | null;
  explanation: string;
  /** The note shown instead of a score, for imported businesses. */
  note: string | null;
}
