// The one place score bands and letter grades are decided, so the report, the
// drawer, the list and the exported page always agree.

import type { Letter } from "../types.ts";

export type ScoreBand = "none" | "good" | "average" | "poor";

export const GOOD_FROM = 90;
export const AVERAGE_FROM = 50;

/** PageSpeed's bands, used for every 0–100 score shown. */
export function scoreBand(score: number | null | undefined): ScoreBand {
  if (typeof score !== "number" || !Number.isFinite(score)) return "none";
  return score >= GOOD_FROM ? "good" : score >= AVERAGE_FROM ? "average" : "poor";
}

/** The lowest score of each letter, best first; below the last is "F". */
export const LETTER_FROM: ReadonlyArray<readonly [Letter, number]> = [
  ["A", 90],
  ["B", 75],
  ["C", 60],
  ["D", 40],
];

export function letterFor(score: number): Letter {
  for (const [letter, from] of LETTER_FROM) if (score >= from) return letter;
  return "F";
}
