// The colour band of a 0–100 score, one place for every display (the live
// view, the report, the drawer and the exported page) so they agree.

export type ScoreBand = "none" | "good" | "average" | "poor";

export const GOOD_FROM = 90;
export const AVERAGE_FROM = 50;

export function scoreBand(score: number | null | undefined): ScoreBand {
  if (typeof score !== "number" || !Number.isFinite(score)) return "none";
  if (score >= GOOD_FROM) return "good";
  if (score >= AVERAGE_FROM) return "average";
  return "poor";
}
