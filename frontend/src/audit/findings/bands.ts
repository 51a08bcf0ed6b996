// The one place pages take score bands and letter grades from, so the
// report, the drawer, the list and the exported page always agree. The
// bands themselves are PageSpeed's, kept beside the PageSpeed reading.

import type { Letter } from "../types.ts";

export { scoreBand, GOOD_FROM, AVERAGE_FROM, type ScoreBand } from "../checks/bands.ts";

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
