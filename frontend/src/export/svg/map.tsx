// The map of a market without map tiles: businesses as dots in tier colours
// around the scanned centre, the scan radius, a centre mark and a scale bar.
// Positions are metres east (x) and south (y) of the centre, so they are SVG
// coordinates as they stand. A big market has hundreds of dots, so each is one
// plain <circle> with its <title>, not a component of its own.

import type { ComponentChild } from "preact";
import { INK, TIER_COLOURS, TIER_OUTLINES, TIERS_LOW_FIRST, type Tier } from "./colours.ts";

export interface MapDot {
  name: string;
  x: number;
  y: number;
  score: number;
  tier: Tier;
}

export interface MapFrame {
  /** The view box in metres: left, top, width, height. */
  left: number;
  top: number;
  width: number;
  height: number;
  /** One hundredth of the height: the unit dots, lines and text are sized in. */
  unit: number;
}

/** Room around the farthest thing drawn. */
const MARGIN = 1.1;
/** The least half-height shown, so a single dot is not a page-wide blob. */
const MIN_HALF = 100;

export const finitePoint = (d: { x: number; y: number }) => Number.isFinite(d.x) && Number.isFinite(d.y);

/**
 * The area shown. With a radius: centred on the market centre and covering the
 * larger of the radius and the farthest dot, plus a margin. Without (imported
 * lists): the box around the dots.
 */
export function mapFrame(dots: readonly MapDot[], radiusM: number | null, aspect: number): MapFrame {
  let cx = 0;
  let cy = 0;
  let half: number;
  if (radiusM !== null) {
    let far = Number.isFinite(radiusM) && radiusM > 0 ? radiusM : 0;
    for (const d of dots) far = Math.max(far, Math.hypot(d.x, d.y));
    half = Math.max(MIN_HALF, far * MARGIN);
  } else {
    let [minX, maxX, minY, maxY] = [Infinity, -Infinity, Infinity, -Infinity];
    for (const d of dots) {
      minX = Math.min(minX, d.x);
      maxX = Math.max(maxX, d.x);
      minY = Math.min(minY, d.y);
      maxY = Math.max(maxY, d.y);
    }
    if (minX <= maxX) {
      cx = (minX + maxX) / 2;
      cy = (minY + maxY) / 2;
    }
    half = minX <= maxX ? Math.max(MIN_HALF, ((maxY - minY) / 2) * MARGIN + MIN_HALF / 5, (((maxX - minX) / 2) * MARGIN) / aspect + MIN_HALF / 5) : MIN_HALF * 5;
  }
  return { left: cx - half * aspect, top: cy - half, width: 2 * half * aspect, height: 2 * half, unit: half / 50 };
}

/** The longest round length (1, 2 or 5 times a power of ten, in metres) that fits in `most` metres. */
export function scaleLength(most: number): number {
  if (!(most >= 1)) return 1;
  let best = 1;
  for (let power = 1; power <= most; power *= 10) for (const step of [1, 2, 5]) if (step * power <= most) best = step * power;
  return best;
}

const n = (v: number) => String(Math.round(v * 10) / 10);

export interface TierMapProps {
  dots: readonly MapDot[];
  /** The scan radius in metres; null for a list with no scan area (no circle, no centre). */
  radiusM: number | null;
  /** Width over height. */
  aspect?: number;
  /** A length for the scale bar, such as "500 m" or "1 km". */
  scaleLabel(metres: number): string;
  label: string;
}

export function TierMap({ dots, radiusM, aspect = 1.6, scaleLabel, label }: TierMapProps) {
  const shown = dots.filter(finitePoint);
  const frame = mapFrame(shown, radiusM, aspect);
  const u = frame.unit;
  const byTier: Record<Tier, MapDot[]> = { low: [], medium: [], high: [] };
  for (const d of shown) byTier[d.tier === "high" || d.tier === "medium" ? d.tier : "low"].push(d);
  return (
    <svg class="fig-map" viewBox={`${n(frame.left)} ${n(frame.top)} ${n(frame.width)} ${n(frame.height)}`} role="img" aria-label={label}>
      <rect x={n(frame.left)} y={n(frame.top)} width={n(frame.width)} height={n(frame.height)} fill="#f7f8fa" />
      {radiusM !== null && Number.isFinite(radiusM) && radiusM > 0 && (
        <circle cx="0" cy="0" r={n(radiusM)} fill="#eaf0f6" stroke="#8d9bab" stroke-width={n(u * 0.5)} stroke-dasharray={`${n(u * 2)} ${n(u * 1.5)}`} />
      )}
      {radiusM !== null && <path d={`M${n(-u * 3)} 0H${n(u * 3)}M0 ${n(-u * 3)}V${n(u * 3)}`} stroke={INK} stroke-width={n(u * 0.6)} />}
      {TIERS_LOW_FIRST.map((tier) => dotGroup(tier, byTier[tier], u * crowding(shown.length)))}
      <ScaleBar frame={frame} label={scaleLabel} />
    </svg>
  );
}

/** Dots shrink as a map fills up, down to a size that still reads on paper. */
function crowding(count: number): number {
  return Math.min(1, Math.max(0.55, Math.sqrt(60 / Math.max(1, count))));
}

function dotGroup(tier: Tier, dots: readonly MapDot[], u: number): ComponentChild {
  if (dots.length === 0) return null;
  // High dots are a little larger, so the tiers part even in greyscale.
  const r = n(u * (tier === "high" ? 2.6 : 1.9));
  return (
    <g fill={TIER_COLOURS[tier]} stroke={TIER_OUTLINES[tier]} stroke-width={n(u * 0.4)}>
      {dots.map((d) => (
        <circle cx={n(d.x)} cy={n(d.y)} r={r}>
          <title>{`${d.name} · ${Number.isFinite(d.score) ? Math.round(d.score) : "—"}`}</title>
        </circle>
      ))}
    </g>
  );
}

function ScaleBar({ frame, label }: { frame: MapFrame; label(metres: number): string }) {
  const u = frame.unit;
  const length = scaleLength(frame.width / 4);
  const x = frame.left + u * 4;
  const y = frame.top + frame.height - u * 5;
  return (
    <g>
      <rect x={n(x)} y={n(y)} width={n(length)} height={n(u * 1.2)} fill={INK} />
      <text x={n(x)} y={n(y - u * 2)} font-size={n(u * 4.5)} fill={INK}>
        {label(length)}
      </text>
    </g>
  );
}

export interface LegendItem {
  tier: Tier;
  label: string;
  count: string;
}

/** The key to the dot colours, with how many businesses each tier holds. */
export function TierLegend({ items }: { items: readonly LegendItem[] }) {
  return (
    <ul class="fig-key fig-legend">
      {items.map((item) => (
        <li>
          <svg class="fig-swatch" viewBox="0 0 10 10" aria-hidden="true">
            <circle cx="5" cy="5" r={item.tier === "high" ? 4.6 : 3.8} fill={TIER_COLOURS[item.tier]} stroke={TIER_OUTLINES[item.tier] === "#ffffff" ? "none" : TIER_OUTLINES[item.tier]} />
          </svg>
          {item.label} <span class="fig-key-count">{item.count}</span>
        </li>
      ))}
    </ul>
  );
}
