// The colours of grades and score bands, one table for the report page, the
// drawer, the list and the exported page. The bands themselves come from the
// findings module; this only paints them. Each reads on white paper.

import { scoreBand, type ScoreBand } from "../findings/index.ts";
import type { Letter } from "../types.ts";

export const BAND_COLOURS: Readonly<Record<ScoreBand, string>> = {
  good: "#137333",
  average: "#a15c00",
  poor: "#c5221f",
  none: "#5f6368",
};

export const LETTER_COLOURS: Readonly<Record<Letter, string>> = {
  A: "#137333",
  B: "#3d7d0f",
  C: "#a15c00",
  D: "#c14f00",
  F: "#c5221f",
};

export const TRACK = "#e8eaed";

export function bandColour(score: number | null | undefined): string {
  return BAND_COLOURS[scoreBand(score)];
}
