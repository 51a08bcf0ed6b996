// Filling merge fields in a template. A field is written "{{ key }}" or
// "{{ key | fallback }}"; the rich editor also writes it as a chip,
// <span data-var="key" data-fallback="…">…</span>. A field takes its value
// when not blank, else its fallback, else (previews only) an example, else
// nothing (a preview marks the gap). Values are escaped into HTML; inside a link's address the field's
// link form is used, and a link whose address can't be made safe is dropped
// for its text.

import { escapeHtml } from "./html.ts";
import { exampleValue, fieldLabel, type MergeLinks, type MergeValues } from "./fields.ts";

export const MERGE_FIELD_PATTERN = /\{\{\s*([a-z_]+)\s*(?:\|\s*([^}]*?)\s*)?\}\}/g;

export interface MergeOptions {
  values: MergeValues;
  links?: MergeLinks;
  /** Previews mark the fields nobody filled in… */
  preview?: boolean;
  /** …or, for a template seen without a recipient, show examples there. */
  examples?: boolean;
  now?: number;
}

type Filled = { text: string; missing: boolean };

function fill(key: string, fallback: string | undefined, o: MergeOptions): Filled {
  const value = o.values[key];
  if (value !== undefined && value.trim() !== "") return { text: value, missing: false };
  if (fallback !== undefined && fallback.trim() !== "") return { text: fallback, missing: false };
  if (o.preview && o.examples) {
    const example = exampleValue(key, o.now ?? 0);
    if (example) return { text: example, missing: false };
  }
  return { text: "", missing: true };
}

/** A template in plain text (a subject): fields filled, nothing escaped. */
export function mergeText(template: string, o: MergeOptions): string {
  return template.replace(MERGE_FIELD_PATTERN, (_m, key: string, fallback?: string) => fill(key, fallback, o).text);
}

/** Escaped, with braces written as references so a value can never read as another field. */
function escaped(text: string): string {
  return escapeHtml(text).replace(/[{}]/g, (c) => (c === "{" ? "&#123;" : "&#125;"));
}

function htmlOf(key: string, f: Filled, o: MergeOptions): string {
  if (f.missing && o.preview) return `<mark class="merge-missing" data-field="${escaped(key)}">${escaped(fieldLabel(key))}</mark>`;
  return escaped(f.text);
}

function decodeAttribute(value: string): string {
  return value.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
}

function attribute(attrs: string, name: string): string | undefined {
  const m = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s"'=<>\`]+))`, "i").exec(attrs);
  return m ? decodeAttribute(m[1] ?? m[2] ?? m[3] ?? "") : undefined;
}

// A chip holds only its label; anything that looks like another span ends it.
const CHIP = /<span\b([^<>]*\sdata-var\s*=\s*[^<>]*)>[^<]*(?:<(?!\/?span\b)[^<]*)*<\/span\s*>/gi;
const LINK = /<a\b([^<>]*)>([^<]*(?:<(?!\/?a\b)[^<]*)*)<\/a\s*>/gi;
const HAS_FIELD = /\{\{\s*[a-z_]+/;
const HREF = /(\shref\s*=\s*)(?:"([^"]*)"|'([^']*)')/i;

/** A link's address with its fields filled; null when a field has no safe link form. */
function fillHref(href: string, o: MergeOptions): string | null {
  let safe = true;
  const filled = href.replace(MERGE_FIELD_PATTERN, (_m, key: string, fallback?: string) => {
    if (key === "website") {
      const link = o.links?.website;
      if (!link) safe = false;
      return link ?? "";
    }
    return encodeURIComponent(fill(key, fallback, o).text);
  });
  return safe ? filled : null;
}

function mergeLinks(html: string, o: MergeOptions): string {
  return html.replace(LINK, (whole, attrs: string, inner: string) => {
    const href = HREF.exec(attrs);
    const raw = href ? (href[2] ?? href[3] ?? "") : "";
    if (!href || !HAS_FIELD.test(raw)) return whole;
    const filled = fillHref(decodeAttribute(raw), o);
    if (filled === null) return inner;
    return `<a${attrs.replace(HREF, (_m, lead: string) => `${lead}"${escaped(filled)}"`)}>${inner}</a>`;
  });
}

/** A template in HTML: chips and fields filled and escaped, links given their link form. */
export function mergeHtml(template: string, o: MergeOptions): string {
  const chips = template.replace(CHIP, (_whole, attrs: string) => {
    const key = attribute(attrs, "data-var") ?? "";
    return htmlOf(key, fill(key, attribute(attrs, "data-fallback"), o), o);
  });
  return mergeLinks(chips, o).replace(MERGE_FIELD_PATTERN, (_m, key: string, fallback?: string) => htmlOf(key, fill(key, fallback, o), o));
}

/**
 * The plain-text form of a template without previews: a sentence that needs
 * a field nobody can fill is left out rather than sent with a gap
 * ("I noticed  has 12 reviews").
 */
export function mergePlainText(template: string, o: MergeOptions): string {
  const options = { ...o, preview: false };
  const needsMissing = (piece: string) => [...piece.matchAll(MERGE_FIELD_PATTERN)].some((m) => fill(m[1]!, m[2], options).missing);
  let out = "";
  let dropped = false;
  for (const piece of template.split(/(?<=[.!?])(?=[ \t])|(?=\n)/)) {
    if (needsMissing(piece)) {
      dropped = true;
      continue;
    }
    const text = mergeText(piece, options);
    // The space that followed a dropped sentence at the start of a line goes with it.
    out += dropped && (out === "" || out.endsWith("\n")) ? text.replace(/^[ \t]+/, "") : text;
    dropped = false;
  }
  return out.replace(/^\s+/, "");
}
