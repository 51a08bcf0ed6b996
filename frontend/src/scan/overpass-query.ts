// The one Overpass query of an OpenStreetMap scan. Every category of the
// scan goes into a single union, so the public servers are asked once per
// scan rather than once per category; forms that share a key are folded
// into one regular expression to keep both the text and the server's work
// small.

import { CATEGORY_TAGS, type TagForm } from "./osm-tags.ts";
import type { CategoryId, LatLng } from "./records.ts";

/** The server's own time budget: below the gateway's 45 s, so a slow query ends with a remark instead of a dropped connection. */
export const QUERY_TIMEOUT_S = 30;
/**
 * Map objects an answer may hold. Well above the 500 businesses a scan
 * keeps, so the nearest can be chosen from the whole area, and small enough
 * that the answer stays far below the gateway's 16 MiB.
 */
export const ANSWER_ELEMENT_CAP = 5000;
/** The gateway refuses longer query texts. */
export const MAX_QUERY_BYTES = 16_384;
export const MIN_RADIUS_M = 100;
export const MAX_RADIUS_M = 5000;

/** Only named (or branded) objects are businesses a user can call. */
const NAMED = `[~"^(name|brand)$"~"."]`;

/** A string literal of Overpass QL. */
export function qlString(text: string): string {
  return `"${text.replace(/[\\"]/g, (c) => "\\" + c).replace(/[\u0000-\u001f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`)}"`;
}

function regexLiteral(value: string): string {
  return value.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function listPattern(value: string): string {
  return `(^|;) *${regexLiteral(value)} *(;|$)`;
}

function filterOf(key: string, value: string, list: boolean | undefined): string {
  return list ? `[${qlString(key)}~${qlString(listPattern(value))}]` : `[${qlString(key)}=${qlString(value)}]`;
}

/** The radius the servers are asked for: whole metres from 100 to 5,000. */
export function clampRadius(radiusM: number): number {
  return Math.round(Math.min(MAX_RADIUS_M, Math.max(MIN_RADIUS_M, Number.isFinite(radiusM) ? radiusM : MIN_RADIUS_M)));
}

/** The tag filters for `categories`, simple forms of one key merged into one alternation. */
export function tagFilters(categories: readonly CategoryId[], table: Readonly<Record<string, readonly TagForm[]>> = CATEGORY_TAGS): string[] {
  const byKey = new Map<string, Set<string>>();
  const combined = new Set<string>();
  for (const id of categories) {
    for (const form of table[id] ?? []) {
      if (form.also || form.list) {
        combined.add(filterOf(form.key, form.value, form.list) + (form.also ? filterOf(form.also.key, form.also.value, form.also.list) : ""));
        continue;
      }
      const values = byKey.get(form.key) ?? new Set<string>();
      values.add(form.value);
      byKey.set(form.key, values);
    }
  }
  const filters: string[] = [];
  for (const [key, values] of byKey) {
    const list = [...values];
    filters.push(list.length === 1 ? `[${qlString(key)}=${qlString(list[0]!)}]` : `[${qlString(key)}~${qlString(`^(${list.map(regexLiteral).join("|")})$`)}]`);
  }
  return [...filters, ...combined];
}

/**
 * The query for the named businesses of `categories` within `radiusM` of
 * `centre`, or null when the centre is not a point on the map or no category
 * has tag forms.
 */
export function overpassQuery(centre: LatLng, radiusM: number, categories: readonly CategoryId[], table?: Readonly<Record<string, readonly TagForm[]>>): string | null {
  const { lat, lng } = centre;
  if (!Number.isFinite(lat) || !Number.isFinite(lng) || Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  const filters = tagFilters(categories, table);
  if (filters.length === 0) return null;
  const around = `(around:${clampRadius(radiusM)},${lat.toFixed(7)},${lng.toFixed(7)})`;
  const statements = filters.map((f) => `nwr${f}${NAMED}${around};`);
  return `[out:json][timeout:${QUERY_TIMEOUT_S}];\n(\n${statements.join("\n")}\n);\nout tags center ${ANSWER_ELEMENT_CAP};\n`;
}
