// The shape of one technology's signature. Each pattern is run over text a
// stranger wrote (up to 2 MiB of HTML), so every one is linear: literals and
// character classes, never a repeated group that itself repeats.

export const TECH_CATEGORIES = [
  "builder", "ecommerce", "booking", "analytics", "marketing", "security", "library", "fonts", "media", "hosting", "server",
] as const;
export type TechCategory = (typeof TECH_CATEGORIES)[number];

/** Where a technology was recognised, in the order the kinds of evidence are tried. */
export const EVIDENCE_ORDER = ["generator", "header", "script", "html", "cookie", "css"] as const;
export type Evidence = (typeof EVIDENCE_ORDER)[number] | "implied";

export interface TechSignature {
  name: string;
  category: TechCategory;
  /** The content of a generator meta tag. */
  generator?: RegExp;
  /** By kept header name, in lower case. */
  headers?: Readonly<Record<string, RegExp>>;
  /** One script's address. */
  script?: RegExp;
  html?: RegExp;
  /** One cookie's name. */
  cookie?: RegExp;
  /** One stylesheet's text. */
  css?: RegExp;
  /** The version is the first group of the first of these that matches. */
  version?: readonly RegExp[];
}

/** A version in a pattern: digits and dots, read without a repeated group. */
export const V = String.raw`(\d[\d.]*)`;

export function row(name: string, category: TechCategory, signature: Omit<TechSignature, "name" | "category">): TechSignature {
  return { name, category, ...signature };
}
