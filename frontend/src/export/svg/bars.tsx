// Horizontal bars: a label, a bar drawn in SVG (so it prints without the
// browser's "background graphics"), and the value with an optional share.

import { TRACK } from "./colours.ts";

export interface BarRow {
  label: string;
  value: string;
  share?: string;
  /** 0–1 of the bar's full width; anything else is clamped. */
  fraction: number;
  colour: string;
}

const clamp01 = (n: number) => (Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 0);

export function HBars({ rows }: { rows: readonly BarRow[] }) {
  return (
    <div class="fig-bars">
      {rows.map((row) => (
        <div class="fig-bar-row">
          <span class="fig-bar-label">{row.label}</span>
          <svg class="fig-bar" viewBox="0 0 100 10" preserveAspectRatio="none" aria-hidden="true">
            <rect width="100" height="10" rx="2" fill={TRACK} />
            <rect width={(clamp01(row.fraction) * 100).toFixed(2)} height="10" rx="2" fill={row.colour} />
          </svg>
          <span class="fig-bar-value">
            {row.value}
            {row.share !== undefined && <span class="fig-bar-share"> {row.share}</span>}
          </span>
        </div>
      ))}
    </div>
  );
}

/** A small bar showing a share of 100, for tables. */
export function Meter({ percent, label, colour }: { percent: number; label: string; colour: string }) {
  const width = Math.min(100, Math.max(0, Number.isFinite(percent) ? percent : 0));
  return (
    <svg class="fig-meter" viewBox="0 0 100 8" preserveAspectRatio="none" role="img" aria-label={label}>
      <title>{label}</title>
      <rect width="100" height="8" rx="2" fill={TRACK} />
      <rect width={width.toFixed(1)} height="8" rx="2" fill={colour} />
    </svg>
  );
}
