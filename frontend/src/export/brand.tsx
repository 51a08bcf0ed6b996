// The agency's brand at the head of every client document: a bar in its
// accent and its mark beside its name, so reports and proposals read as one
// agency's paperwork. The accent is checked by the caller ("#rrggbb" only).

export interface Brand {
  /** The short text in the coloured mark. */
  mark: string;
  name: string;
}

/** Text, and white text on it, must read at 4.5:1 or better on paper. */
const READABLE = 4.5;

function luminance(hex: string): number {
  const channel = (i: number) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

/** Contrast of a "#rrggbb" colour against white paper. */
export function contrastOnWhite(hex: string): number {
  return 1.05 / (luminance(hex) + 0.05);
}

/**
 * The accent as ink: the brand's own colour when it reads on white, else the
 * same hue darkened just enough to read. Bright accents (orange, green) stay
 * in bars and rules; words and the mark's white letters get their ink.
 */
export function inkOf(accent: string): string {
  let [r, g, b] = [1, 3, 5].map((i) => parseInt(accent.slice(i, i + 2), 16)) as [number, number, number];
  const hex = () => `#${[r, g, b].map((c) => Math.round(c).toString(16).padStart(2, "0")).join("")}`;
  for (let step = 0; step < 40 && contrastOnWhite(hex()) < READABLE; step++) [r, g, b] = [r * 0.94, g * 0.94, b * 0.94];
  return hex();
}

export function AccentBar({ accent }: { accent: string }) {
  return (
    <svg class="doc-accent-bar" viewBox="0 0 100 2" preserveAspectRatio="none" aria-hidden="true">
      <rect width="100" height="2" fill={accent} />
    </svg>
  );
}

export function BrandBlock({ brand, accent }: { brand: Brand; accent: string }) {
  return (
    <div class="doc-brand">
      <span class="doc-mark" style={{ backgroundColor: inkOf(accent) }}>
        {brand.mark}
      </span>
      <span class="doc-brand-name">{brand.name}</span>
    </div>
  );
}
