// The spread of scores: ten bands of ten points, each band split by tier, with
// the two tier thresholds drawn where they fall.

import { INK, MUTED, TIER_COLOURS, TIERS_LOW_FIRST, tierOf, type Tier } from "./colours.ts";

export interface HistogramProps {
  scores: readonly number[];
  highAt: number;
  mediumAt: number;
  /** The mark of a threshold, such as "High from 70". */
  thresholdLabel(tier: "high" | "medium", at: number): string;
  label: string;
}

const BANDS = 10;
const LEFT = 16;
const PLOT_W = 568;
const TOP = 42;
const BOTTOM = 136;
const BAND_W = PLOT_W / BANDS;

/** Counts per band (0–9, 10–19, …, 90–100) and tier; scores outside 0–100 count at the nearer end. */
export function bandCounts(scores: readonly number[], highAt: number, mediumAt: number): Record<Tier, number>[] {
  const bands = Array.from({ length: BANDS }, () => ({ high: 0, medium: 0, low: 0 }));
  for (const raw of scores) {
    if (!Number.isFinite(raw)) continue;
    const score = Math.min(100, Math.max(0, raw));
    bands[Math.min(BANDS - 1, Math.floor(score / 10))]![tierOf(score, highAt, mediumAt)] += 1;
  }
  return bands;
}

export function ScoreHistogram({ scores, highAt, mediumAt, thresholdLabel, label }: HistogramProps) {
  const bands = bandCounts(scores, highAt, mediumAt);
  const totals = bands.map((b) => b.high + b.medium + b.low);
  const perCount = (BOTTOM - TOP) / Math.max(1, ...totals);
  const xOf = (score: number) => LEFT + (Math.min(100, Math.max(0, score)) / 100) * PLOT_W;
  return (
    <svg class="fig-histogram" viewBox="0 0 600 162" role="img" aria-label={label}>
      <line x1={LEFT} x2={LEFT + PLOT_W} y1={BOTTOM} y2={BOTTOM} stroke="#c7ccd3" stroke-width="1" />
      {bands.map((band, i) => {
        let y = BOTTOM;
        const x = LEFT + i * BAND_W + 4;
        return (
          <g>
            {TIERS_LOW_FIRST.map((tier) => {
              const height = band[tier] * perCount;
              y -= height;
              return height > 0 ? <rect x={x.toFixed(1)} y={y.toFixed(1)} width={(BAND_W - 8).toFixed(1)} height={height.toFixed(1)} fill={TIER_COLOURS[tier]} /> : null;
            })}
            {totals[i]! > 0 && (
              <text x={(x + (BAND_W - 8) / 2).toFixed(1)} y={(y - 4).toFixed(1)} text-anchor="middle" font-size="11" fill={INK}>
                {totals[i]}
              </text>
            )}
          </g>
        );
      })}
      {Array.from({ length: BANDS + 1 }, (_, i) => (
        <text x={(LEFT + i * BAND_W).toFixed(1)} y={BOTTOM + 16} text-anchor="middle" font-size="10" fill={MUTED}>
          {i * 10}
        </text>
      ))}
      <Threshold x={xOf(mediumAt)} y={12} text={thresholdLabel("medium", mediumAt)} />
      <Threshold x={xOf(highAt)} y={26} text={thresholdLabel("high", highAt)} />
    </svg>
  );
}

// Each mark has a row of its own and reads away from the nearer edge, so
// thresholds close together or near an end never overlap or fall off.
function Threshold({ x, y, text }: { x: number; y: number; text: string }) {
  const start = x < LEFT + PLOT_W / 2;
  return (
    <g>
      <line x1={x.toFixed(1)} x2={x.toFixed(1)} y1={y - 8} y2={BOTTOM} stroke={INK} stroke-width="1" stroke-dasharray="4 3" />
      <text x={(start ? x + 4 : x - 4).toFixed(1)} y={y} text-anchor={start ? "start" : "end"} font-size="10" fill={INK}>
        {text}
      </text>
    </g>
  );
}
