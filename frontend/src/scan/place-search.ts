// Turning what the user types into places to scan around, through the
// geocoder behind the gateway. Answers are cached for the page's life.

import type { GatewayResponse } from "../bridge/contract.ts";
import type { LatLng, Place } from "./records.ts";

export class PlaceSearchError extends Error {
  constructor(readonly code: "offline" | "network" | "rate_limited" | "unavailable") {
    super(code);
  }
}

export interface SearchOptions {
  bias?: LatLng;
  limit?: number;
  lang: string;
  signal?: AbortSignal;
}

export type Send = (request: { service: "photon"; endpoint: 0; path: "api"; params: Record<string, string> }, signal: AbortSignal) => Promise<GatewayResponse>;

const CACHE_LIMIT = 200;
const GEOCODER_LANGS = ["en", "de", "fr"];

export class PlaceSearch {
  private readonly cache = new Map<string, Place[]>();

  constructor(private readonly send: Send) {}

  async search(text: string, opts: SearchOptions): Promise<Place[]> {
    const q = text.trim();
    if (q.length < 2) return [];
    const bias = opts.bias && Number.isFinite(opts.bias.lat) && Number.isFinite(opts.bias.lng) ? opts.bias : undefined;
    const key = `${opts.lang}|${bias ? `${bias.lat.toFixed(2)},${bias.lng.toFixed(2)}` : ""}|${q.toLowerCase()}`;
    const cached = this.cache.get(key);
    if (cached) return cached;
    const params: Record<string, string> = { q, limit: String(opts.limit ?? 7) };
    if (GEOCODER_LANGS.includes(opts.lang)) params.lang = opts.lang;
    if (bias) {
      params.lat = bias.lat.toFixed(4);
      params.lon = bias.lng.toFixed(4);
    }
    const res = await this.send({ service: "photon", endpoint: 0, path: "api", params }, opts.signal ?? new AbortController().signal);
    if (res.error === "aborted") return [];
    if (res.error === "offline") throw new PlaceSearchError("offline");
    if (res.error) throw new PlaceSearchError("network");
    if (res.status === 429) throw new PlaceSearchError("rate_limited");
    if (res.status !== 200) throw new PlaceSearchError("unavailable");
    let body: unknown;
    try {
      body = JSON.parse(res.body);
    } catch {
      throw new PlaceSearchError("unavailable");
    }
    const places = readFeatures(body);
    if (this.cache.size >= CACHE_LIMIT) this.cache.delete(this.cache.keys().next().value!);
    this.cache.set(key, places);
    return places;
  }
}

const OSM_TYPES: Record<string, string> = { N: "N", W: "W", R: "R", node: "N", way: "W", relation: "R" };

function str(value: unknown): string {
  return typeof value === "string" ? value.replace(/[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g, " ").replace(/\s+/g, " ").trim() : "";
}

/** The places of a geocoder answer, without regions, duplicates and unusable entries. */
export function readFeatures(body: unknown): Place[] {
  const features = typeof body === "object" && body !== null ? (body as { features?: unknown }).features : undefined;
  if (!Array.isArray(features)) return [];
  const out: Place[] = [];
  const seen = new Set<string>();
  for (const f of features) {
    if (typeof f !== "object" || f === null) continue;
    const coords = (f as { geometry?: { coordinates?: unknown } }).geometry?.coordinates;
    if (!Array.isArray(coords) || coords.length < 2) continue;
    const [lng, lat] = coords as unknown[];
    if (typeof lat !== "number" || typeof lng !== "number" || !Number.isFinite(lat) || !Number.isFinite(lng)) continue;
    if (Math.abs(lat) > 90 || Math.abs(lng) > 180) continue;
    const p = ((f as { properties?: unknown }).properties ?? {}) as Record<string, unknown>;
    const kind = str(p.type) || "other";
    if (kind === "country" || kind === "state") continue;
    const street = [str(p.housenumber), str(p.street)].filter(Boolean).join(" ");
    const name = str(p.name) || street || str(p.city) || str(p.district);
    if (!name) continue;
    const city = str(p.city) || str(p.locality) || str(p.district) || (kind === "city" ? name : "") || str(p.county);
    const subParts: string[] = [];
    const addSub = (part: string) => {
      if (part && !subParts.includes(part)) subParts.push(part);
    };
    if (street && street !== name) addSub(street);
    if (city && city !== name) addSub(city);
    addSub(str(p.state));
    addSub(str(p.country));
    const sub = subParts.join(", ");
    const osmType = OSM_TYPES[str(p.osm_type)];
    const osmId = p.osm_id;
    const hasIdentity = osmType && (typeof osmId === "number" || (typeof osmId === "string" && /^\d+$/.test(osmId)));
    const id = hasIdentity ? `osm:${osmType}${String(osmId)}` : `osm:@${lat.toFixed(5)},${lng.toFixed(5)}`;
    const pair = `${name}|${sub}`;
    if (seen.has(id) || seen.has(pair)) continue;
    seen.add(id);
    seen.add(pair);
    out.push({
      id, name, sub, kind, city, region: str(p.state), country: str(p.country),
      countryCode: str(p.countrycode).toUpperCase(), center: { lat, lng },
    });
  }
  return out;
}
