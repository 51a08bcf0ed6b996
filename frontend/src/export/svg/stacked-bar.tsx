// One bar split into parts that add up to a whole (the website states of a
// market, say), with a key giving each part's count and share.

export interface Part {
  label: string;
  count: number;
  colour: string;
}

export interface StackedBarProps {
  parts: readonly Part[];
  /** Formats a count and its share of the whole for the key, such as "12 · 30 %". */
  describe(count: number, total: number): string;
  label: string;
}

export function StackedBar({ parts, describe, label }: StackedBarProps) {
  const counts = parts.map((p) => (Number.isFinite(p.count) && p.count > 0 ? p.count : 0));
  const total = counts.reduce((a, b) => a + b, 0);
  let at = 0;
  return (
    <div class="fig-stack">
      <svg class="fig-stack-bar" viewBox="0 0 1000 20" preserveAspectRatio="none" role="img" aria-label={label}>
        {total === 0 ? (
          <rect width="1000" height="20" fill="#e9ecf0" />
        ) : (
          parts.map((part, i) => {
            const width = (counts[i]! / total) * 1000;
            const x = at;
            at += width;
            return width > 0 ? <rect x={x.toFixed(1)} width={width.toFixed(1)} height="20" fill={part.colour} /> : null;
          })
        )}
      </svg>
      <ul class="fig-key">
        {parts.map((part, i) => (
          <li>
            <svg class="fig-swatch" viewBox="0 0 10 10" aria-hidden="true">
              <rect width="10" height="10" rx="2" fill={part.colour} />
            </svg>
            {part.label} <span class="fig-key-count">{describe(counts[i]!, total)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
