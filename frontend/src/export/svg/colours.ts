// Fixed colours of the figures. The tier colours are chosen away from every
// accent a brand may pick, so a map in a brand's colour never reads as a tier,
// and they darken from low to high so the tiers still part on a greyscale
// printer.

export type Tier = "high" | "medium" | "low";

export const TIER_COLOURS: Readonly<Record<Tier, string>> = { high: "#b0126f", medium: "#b39b00", low: "#c3c8ce" };
/** The outline of a dot: white parts overlapping dots; the pale low tier needs a darker rim on the light map. */
export const TIER_OUTLINES: Readonly<Record<Tier, string>> = { high: "#ffffff", medium: "#ffffff", low: "#8b949e" };

/** Drawing order: the most interesting dots last, on top. */
export const TIERS_LOW_FIRST: readonly Tier[] = ["low", "medium", "high"];

export const VIOLET = "#7e57c2";
export const TRACK = "#e9ecf0";
export const INK = "#1d1d1f";
export const MUTED = "#6e6e73";

/** The tier of a score under the scoring settings' thresholds. */
export function tierOf(score: number, highAt: number, mediumAt: number): Tier {
  return score >= highAt ? "high" : score >= mediumAt ? "medium" : "low";
}
