// The talking points of a call and the gap the call opens with: what is
// wrong with the business, most telling first. Imported businesses are not
// scored, so their points come from their file and the homepage check;
// scored ones take their score rows.

import { t } from "../i18n/i18n.ts";
import { businessKind, factScore, scoreRows, SCORING, type AuditInput, type ScoredBusiness, type ScoreRow, type Weights } from "../scoring/index.ts";

export interface Point {
  /** The signal or factor it comes from; chooses the offer. */
  id: string;
  /** The row group; chooses the opening sentence. */
  key: string;
  label: string;
  detail: string;
  source: string;
}

export interface PointsAndGap {
  points: Point[];
  gapKey: string;
}

/** A fact counts as a point for an imported business from this value up. */
const IMPORT_FACT_AT = 0.5;
/** A scored row is a gap above this value. */
const GAP_ABOVE = 0.4;
const MAX_POINTS = 3;

function blank(v: unknown): boolean {
  return typeof v !== "string" || v.trim() === "";
}

function pointOf(row: ScoreRow): Point {
  return { id: row.id, key: row.key, label: row.label, detail: row.detail, source: row.from ?? "" };
}

/** The points of a business from the user's file: no website, the homepage check's bad facts, no phone. */
function importedPoints(b: ScoredBusiness, now: number): PointsAndGap {
  const points: Point[] = [];
  if (blank(b.website)) points.push({ id: "website", key: "website", label: t("Website"), detail: t("No website in your file"), source: "file" });
  else {
    const rows = factScore(b, { now }).rows;
    for (const r of rows) if (r.from === "website" && r.value !== null && r.value >= IMPORT_FACT_AT) points.push(pointOf(r));
  }
  if (blank(b.phone)) points.push({ id: "phone", key: "phone", label: t("Phone number"), detail: t("No phone number in your file"), source: "file" });
  return { points, gapKey: points[0]?.key ?? "website" };
}

/** What a factor without a detail of its own says, for a sample business's points. */
function factorDetail(row: ScoreRow): string {
  if (row.detail) return row.detail;
  const f = SCORING.factors.find((x) => x.key === row.key);
  return f ? t(f.description) : "";
}

/** The points of a scored business: its rows with area demand last; the gaps when there are any. */
function scoredPoints(b: ScoredBusiness, weights: Weights, audit: AuditInput | null, now: number, sample: boolean): PointsAndGap {
  const all = scoreRows(b, weights, audit, now);
  const rows = [...all.filter((r) => r.key !== "demand"), ...all.filter((r) => r.key === "demand")];
  const gaps = rows.filter((r) => r.value !== null && r.value > GAP_ABOVE);
  const chosen = (gaps.length > 0 ? gaps : rows).slice(0, MAX_POINTS);
  const points = chosen.map((r) => (sample ? { ...pointOf(r), detail: factorDetail(r) } : pointOf(r)));
  return { points, gapKey: gaps[0]?.key ?? rows[0]?.key ?? "website" };
}

export function pointsOf(b: ScoredBusiness, weights: Weights, audit: AuditInput | null, now: number, sample: boolean): PointsAndGap {
  return businessKind(b) === "import" ? importedPoints(b, now) : scoredPoints(b, weights, audit, now, sample);
}
