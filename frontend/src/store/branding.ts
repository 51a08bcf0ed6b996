// How the user's agency appears on what they hand to clients: its name, the
// text of its logo, an accent colour and the currency their prices are in.
// Kept in the workspace definition, so every report and proposal of the
// workspace starts from the same brand.
//
// Whatever is stored here is later written into pages other people open, so
// it is read as untrusted every time: texts are plain and bounded, colours
// are exactly "#rrggbb" (nothing a style sheet could be talked into running),
// and a value that fails its rule never replaces a good one.

import type { Json } from "../bridge/contract.ts";
import type { Definition } from "./local-keys.ts";

export const MAX_AGENCY_NAME = 80;
export const MAX_LOGO_TEXT = 24;
export const DEFAULT_CURRENCY = "USD";

/** The accents offered for a brand. Each reads on white paper and differs from the map's tier colours. */
export const ACCENTS = ["#007aff", "#5856d6", "#34c759", "#ff9500", "#ff2d55", "#1d1d1f", "#0f766e", "#b45309"] as const;

export interface Branding {
  agencyName?: string;
  logoText?: string;
  accent?: string;
  currency?: string;
}

/** What a change may set; an empty text clears the field. */
export type BrandingChange = { [K in keyof Branding]?: unknown };

const COLOUR = /^#[0-9a-f]{6}$/i;
const CURRENCY = /^[A-Z]{3}$/;

let knownCurrencies: ReadonlySet<string> | null | undefined;

function currencies(): ReadonlySet<string> | null {
  if (knownCurrencies === undefined) {
    try {
      knownCurrencies = new Set(Intl.supportedValuesOf("currency"));
    } catch {
      // An engine without the list still formats any well-formed code.
      knownCurrencies = null;
    }
  }
  return knownCurrencies;
}

/** A colour as stored: "#rrggbb" in lower case, or null for anything else. */
export function cleanColour(value: unknown): string | null {
  return typeof value === "string" && COLOUR.test(value.trim()) ? value.trim().toLowerCase() : null;
}

/** An ISO 4217 code the engine knows, in upper case, or null. */
export function cleanCurrency(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const code = value.trim().toUpperCase();
  if (!CURRENCY.test(code)) return null;
  const known = currencies();
  return !known || known.has(code) ? code : null;
}

/** A branding text: control characters dropped, white space collapsed, bounded. Null when not text. */
export function cleanBrandText(value: unknown, max: number): string | null {
  if (typeof value !== "string") return null;
  return [...value.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, " ").replace(/\s+/g, " ").trim()].slice(0, max).join("");
}

/** Reads stored branding (which may have been edited by hand) keeping only what passes the rules. */
export function readBranding(stored: unknown): Branding {
  return mergeBranding({}, typeof stored === "object" && stored !== null && !Array.isArray(stored) ? (stored as BrandingChange) : {});
}

/**
 * The branding after a change: fields the change names are set when they
 * pass their rule (an empty text removes the field, so the workspace name
 * shows through); failing values and fields it leaves out keep what was there.
 */
export function mergeBranding(previous: Branding, change: BrandingChange): Branding {
  const next: Branding = { ...previous };
  const texts: Array<["agencyName" | "logoText", number]> = [["agencyName", MAX_AGENCY_NAME], ["logoText", MAX_LOGO_TEXT]];
  for (const [key, max] of texts) {
    if (!(key in change)) continue;
    const value = cleanBrandText(change[key], max);
    if (value === "") delete next[key];
    else if (value !== null) next[key] = value;
  }
  if ("accent" in change) {
    const accent = cleanColour(change.accent);
    if (accent) next.accent = accent;
  }
  if ("currency" in change) {
    const currency = cleanCurrency(change.currency);
    if (currency) next.currency = currency;
  }
  return next;
}

/** The branding stored with a workspace definition, read under the rules. */
export function brandingOf(definition: Definition | undefined): Branding {
  return readBranding(definition?.def.branding);
}

/** The stored form of a branding, for the definition's `branding`. */
export function brandingJson(branding: Branding): Json {
  const out: { [key: string]: Json } = {};
  for (const [key, value] of Object.entries(branding)) if (typeof value === "string") out[key] = value;
  return out;
}

/** The name a client sees: the branding's agency name, else the workspace's name. */
export function agencyName(definition: Definition | undefined): string {
  return brandingOf(definition).agencyName || (definition?.def.name ?? "").trim();
}

/** The currency the workspace prices in. */
export function currencyOf(definition: Definition | undefined): string {
  return brandingOf(definition).currency ?? DEFAULT_CURRENCY;
}
