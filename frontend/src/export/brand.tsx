// The agency's brand at the head of every client document: a bar in its
// accent and its mark beside its name, so reports and proposals read as one
// agency's paperwork. The accent is checked by the caller ("#rrggbb" only).

export interface Brand {
  /** The short text in the coloured mark. */
  mark: string;
  name: string;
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
      <span class="doc-mark" style={{ backgroundColor: accent }}>
        {brand.mark}
      </span>
      <span class="doc-brand-name">{brand.name}</span>
    </div>
  );
}
