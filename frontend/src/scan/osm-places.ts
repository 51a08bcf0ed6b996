// Turning the map objects of an Overpass answer into listed places. The
// answer comes from servers anyone can run and the tags from anyone who
// maps, so every value is checked and cleaned the way listing answers are;
// an object that cannot be placed, named or classified is dropped, and one
// whose tags say the business has gone is counted as closed.

import { cleanPhone, cleanText, distanceM, normaliseName, normaliseWebAddress, normaliseWebsite, offsetFrom, type ListedPlace } from "./clean.ts";
import { betterCategory, categoryOfTags, MAIN_KEYS, type Tags } from "./osm-tags.ts";
import type { CategoryId, LatLng, OsmFacts } from "./records.ts";

/** Two objects of one name this close together are one business mapped twice (a point and its building). */
export const SAME_BUSINESS_WITHIN_M = 80;

const MAX_NAME = 200;
const MAX_ADDRESS = 300;
const MAX_CITY = 100;
const MAX_HOURS_LINES = 7;
const MAX_HOURS_LINE = 120;
const MAX_EMAIL = 254;
const MAX_DATE = 40;

const LIFECYCLE_PREFIXES = ["disused", "abandoned", "was", "demolished", "removed"];
const GONE_KEYS = new Set(LIFECYCLE_PREFIXES.flatMap((p) => MAIN_KEYS.map((k) => `${p}:${k}`)));
const TYPE_LETTER: Readonly<Record<string, string>> = { node: "N", way: "W", relation: "R" };
const TYPE_NUMBER: Readonly<Record<string, number>> = { node: 1, way: 2, relation: 3 };

export type OsmListing = Omit<OsmFacts, "fetchedAt"> & { type: "node" | "way" | "relation"; id: number };

/** A place read from the map, with the category it was found under. */
export interface MapListing {
  place: ListedPlace & { osm: OsmListing };
  category: CategoryId;
}

export interface MapReading {
  listings: MapListing[];
  /** Place ids of the businesses whose tags say they have closed for good. */
  closed: string[];
  /** Businesses found before any limit. */
  total: number;
}

interface MapObject {
  type: "node" | "way" | "relation";
  id: number;
  point: LatLng;
  /** Shared with the answer until a merge gives the object tags of its own; never changed in place. */
  tags: Readonly<Record<string, string>>;
  /** How many tags it has: the richer of two objects of one business stands for it. */
  size: number;
  name: string;
  /** Normalised name, the key of the same-business rule. */
  key: string;
  category: CategoryId;
}

/** "osm:" with the object's type letter and number, as place search writes map identities. */
function placeIdOf(o: Pick<MapObject, "type" | "id">): string {
  return `osm:${TYPE_LETTER[o.type]}${o.id}`;
}

// ---- Reading one object ----------------------------------------------------------------

function pointOf(e: Record<string, unknown>): LatLng | null {
  const source = e.type === "node" ? e : e.center;
  if (typeof source !== "object" || source === null) return null;
  const { lat, lon } = source as { lat?: unknown; lon?: unknown };
  if (typeof lat !== "number" || typeof lon !== "number" || !Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  if (Math.abs(lat) > 90 || Math.abs(lon) > 180) return null;
  return { lat, lng: lon };
}

/** What one walk over an object's tags finds: the rules of categoryOfTags and isGone, applied key by key. */
interface TagReading {
  tags: Record<string, string>;
  size: number;
  category: CategoryId | null;
  gone: boolean;
}

/**
 * Only the string tags; everything else an answer may hold in `tags` is
 * ignored. A well-formed answer has nothing else, and its object is used as
 * it is rather than copied. The same walk classifies the object, since a
 * big answer's reading is mostly walks over tags.
 */
function readTags(value: unknown, wanted: ReadonlySet<string>, now: number): TagReading | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const all = value as Record<string, unknown>;
  let size = 0;
  let clean = true;
  let category: CategoryId | null = null;
  let gone = false;
  for (const k in all) {
    const v = all[k];
    if (typeof v !== "string") {
      clean = false;
      continue;
    }
    size++;
    category = betterCategory(all, k, wanted, category);
    if (!gone) gone = goneBy(k, v, now);
  }
  if (clean) return { tags: all as Record<string, string>, size, category, gone };
  const out: Record<string, string> = {};
  for (const k in all) if (typeof all[k] === "string") out[k] = all[k] as string;
  return { tags: out, size, category, gone };
}

function mapObject(entry: unknown, wanted: ReadonlySet<string>, now: number): (MapObject & { gone: boolean }) | null {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return null;
  const e = entry as Record<string, unknown>;
  if (typeof e.type !== "string" || !TYPE_LETTER[e.type]) return null;
  if (typeof e.id !== "number" || !Number.isSafeInteger(e.id) || e.id <= 0) return null;
  const point = pointOf(e);
  const read = readTags(e.tags, wanted, now);
  if (!point || !read || !read.category) return null;
  const name = cleanText(read.tags.name, MAX_NAME) || cleanText(read.tags.brand, MAX_NAME);
  if (!name) return null;
  return { type: e.type as MapObject["type"], id: e.id, point, tags: read.tags, size: read.size, name, key: normaliseName(name), category: read.category, gone: read.gone };
}

/** The last day an `end_date` of the forms YYYY, YYYY-MM or YYYY-MM-DD covers, as the instant after it. */
function endOf(value: string): number | null {
  const m = /^\s*(\d{4})(?:-(\d{2})(?:-(\d{2}))?)?\s*$/.exec(value);
  if (!m) return null;
  const year = Number(m[1]);
  if (m[3]) return Date.UTC(year, Number(m[2]) - 1, Number(m[3]) + 1);
  if (m[2]) return Date.UTC(year, Number(m[2]), 1);
  return Date.UTC(year + 1, 0, 1);
}

/** Tags that say the business has gone: a lifecycle prefix on what it is, "closed" hours or an end date passed. */
export function isGone(tags: Tags, now: number): boolean {
  // One walk over the object's own keys: asking it for keys it lacks costs more than the walk.
  for (const key in tags) if (goneBy(key, tags[key], now)) return true;
  return false;
}

/** Whether this one tag says the business has gone: one step of isGone. */
function goneBy(key: string, value: unknown, now: number): boolean {
  if (key === "opening_hours") return typeof value === "string" && value.trim().toLowerCase() === "closed";
  if (key === "end_date") {
    const end = typeof value === "string" ? endOf(value) : null;
    return end !== null && end <= now;
  }
  return key.indexOf(":") > 0 && GONE_KEYS.has(key);
}

// ---- The same business mapped twice ----------------------------------------------------------

/**
 * Merges objects of one normalised name lying within 80 m of each other:
 * the object with more tags stands for the business and the other only
 * fills the tags it lacks. Most names occur once, and those objects pass
 * through untouched.
 */
export function mergeSameBusinesses(objects: readonly MapObject[], wanted: ReadonlySet<string>): MapObject[] {
  const counts = new Map<string, number>();
  for (const o of objects) counts.set(o.key, (counts.get(o.key) ?? 0) + 1);
  const out: MapObject[] = [];
  const shared: MapObject[] = [];
  for (const o of objects) (counts.get(o.key) === 1 ? out : shared).push(o);
  shared.sort((a, b) => b.size - a.size);
  const groups = new Map<string, MapObject[]>();
  for (const o of shared) {
    const group = groups.get(o.key);
    const twin = group?.find((g) => distanceM(g.point, o.point) <= SAME_BUSINESS_WITHIN_M);
    if (twin) {
      twin.tags = { ...o.tags, ...twin.tags };
      twin.category = categoryOfTags(twin.tags, wanted) ?? twin.category;
      continue;
    }
    const kept = { ...o };
    if (group) group.push(kept);
    else groups.set(o.key, [kept]);
    out.push(kept);
  }
  return out;
}

// ---- Facts from tags ------------------------------------------------------------------------

function firstOf(tags: Tags, keys: readonly string[]): string {
  for (const k of keys) {
    const v = tags[k];
    if (typeof v === "string" && v.trim()) return (v.split(";")[0] ?? "").trim();
  }
  return "";
}

/** Countries that write the house number after the street, and those that put the postcode after the town. */
const NUMBER_AFTER_STREET = new Set("AT BA BE BG BR CH CL CO CZ DE DK EE ES FI GR HR HU IS IT LT LU LV MX NL NO PE PL PT RO RS RU SE SI SK TR UA UY AR".split(" "));
const POSTCODE_AFTER_TOWN = new Set("GB IE US CA AU NZ".split(" "));
const REGION_BEFORE_POSTCODE = new Set("US CA AU".split(" "));

/** The address from the `addr:*` tags in the order the country writes it. */
export function addressOf(tags: Tags, countryCode: string): string {
  const part = (key: string, max = MAX_CITY) => cleanText(tags[key], max);
  const tagged = part("addr:country", 2).toUpperCase();
  const country = /^[A-Z]{2}$/.test(tagged) ? tagged : countryCode.toUpperCase();
  const number = part("addr:housenumber", 20);
  const street = part("addr:street") || part("addr:place");
  const streetLine = !street ? number : !number ? street : NUMBER_AFTER_STREET.has(country) ? `${street} ${number}` : `${number} ${street}`;
  const city = part("addr:city");
  const postcode = part("addr:postcode", 20);
  const region = REGION_BEFORE_POSTCODE.has(country) ? part("addr:state") : "";
  let townLine: string;
  if (POSTCODE_AFTER_TOWN.has(country)) townLine = [region ? `${city}, ${region}` : city, postcode].filter(Boolean).join(" ");
  else townLine = [postcode, city].filter(Boolean).join(" ");
  return cleanText([streetLine, townLine].filter(Boolean).join(", "), MAX_ADDRESS);
}

interface Network {
  hosts: readonly string[];
  profile(handle: string): string;
}

const NETWORKS: Readonly<Record<string, Network>> = {
  facebook: { hosts: ["facebook.com", "fb.com", "fb.me"], profile: (h) => `https://www.facebook.com/${h}` },
  instagram: { hosts: ["instagram.com", "instagr.am"], profile: (h) => `https://www.instagram.com/${h}` },
  tiktok: { hosts: ["tiktok.com"], profile: (h) => `https://www.tiktok.com/@${h}` },
  twitter: { hosts: ["twitter.com", "x.com"], profile: (h) => `https://x.com/${h}` },
  youtube: { hosts: ["youtube.com", "youtu.be"], profile: (h) => `https://www.youtube.com/@${h}` },
  linkedin: { hosts: ["linkedin.com", "lnkd.in"], profile: (h) => `https://www.linkedin.com/company/${h}` },
};

const HANDLE = /^@?([A-Za-z0-9._-]{1,100})$/;

/** A social link from a tag value: a page of that network, or a bare handle made into its page. */
export function socialLink(network: string, value: string): string | null {
  const net = NETWORKS[network];
  const text = cleanText(value, 2048);
  if (!net || !text) return null;
  const address = normaliseWebAddress(text);
  const host = address?.host.replace(/\.$/, "") ?? "";
  if (address && net.hosts.some((h) => host === h || host.endsWith("." + h))) return address.url;
  const handle = HANDLE.exec(text);
  return handle ? net.profile(handle[1]!) : null;
}

function linksOf(tags: Tags): Record<string, string> | undefined {
  const links: Record<string, string> = {};
  for (const network of Object.keys(NETWORKS)) {
    const value = firstOf(tags, [`contact:${network}`, network]);
    const link = value ? socialLink(network, value) : null;
    if (link) links[network] = link;
  }
  return Object.keys(links).length ? links : undefined;
}

const EMAIL = /^[^\s@<>"(),;:]+@[^\s@<>"(),;:]+\.[^\s@<>"(),;:]+$/;

function emailOf(tags: Tags): string | undefined {
  const value = cleanText(firstOf(tags, ["email", "contact:email"]), MAX_EMAIL + 1);
  return value.length <= MAX_EMAIL && EMAIL.test(value) ? value : undefined;
}

/** Opening hours as written, one line per ";" rule, within the listing limits. */
function hoursOf(tags: Tags): string[] | undefined {
  if (typeof tags.opening_hours !== "string") return undefined;
  const lines: string[] = [];
  for (const rule of tags.opening_hours.split(";")) {
    if (lines.length >= MAX_HOURS_LINES) break;
    const line = cleanText(rule, MAX_HOURS_LINE);
    if (line) lines.push(line);
  }
  return lines.length ? lines : undefined;
}

function optional<T extends object>(target: T, key: keyof T, value: unknown): void {
  if (value !== undefined && value !== "") (target as Record<PropertyKey, unknown>)[key] = value;
}

/** The listed place for one map object. */
export function placeOf(o: MapObject, countryCode: string): MapListing["place"] {
  const { tags } = o;
  const id = placeIdOf(o);
  const place: MapListing["place"] = { id, name: o.name, location: o.point, mapsUrl: `https://www.openstreetmap.org/${o.type}/${o.id}`, osm: { type: o.type, id: o.id } };
  optional(place, "address", addressOf(tags, countryCode));
  optional(place, "city", cleanText(tags["addr:city"], MAX_CITY));
  const phone = cleanPhone(firstOf(tags, ["phone", "contact:phone"]));
  optional(place, "phone", phone);
  const site = normaliseWebsite(firstOf(tags, ["website", "contact:website", "url"]));
  if (site.website) place.website = site.website;
  optional(place, "hours", hoursOf(tags));
  const osm = place.osm;
  optional(osm, "brand", cleanText(tags.brand, MAX_NAME));
  optional(osm, "links", linksOf(tags));
  optional(osm, "socialPage", site.socialPage);
  optional(osm, "email", emailOf(tags));
  optional(osm, "startDate", cleanText(tags.start_date, MAX_DATE));
  optional(osm, "checkDate", cleanText(tags.check_date, MAX_DATE));
  return place;
}

// ---- A whole answer -------------------------------------------------------------------------

export interface ReadOptions {
  /** With a centre, the businesses come nearest first. */
  centre?: LatLng;
  /** At most this many are turned into places (the nearest, with a centre). */
  limit?: number;
}

/**
 * The businesses among the objects of an answer: objects of the `wanted`
 * categories with a place and a name, the same business mapped twice taken
 * once, and closed ones counted apart. Only the businesses kept are turned
 * into places, since reading every fact of thousands of objects that a
 * scan then leaves out is most of the cost of a big answer.
 */
export function readMapObjects(elements: readonly unknown[], wanted: ReadonlySet<string>, countryCode: string, now: number, opts: ReadOptions = {}): MapReading {
  const open: MapObject[] = [];
  const closedIds = new Set<string>();
  const seen = new Set<number>();
  for (const entry of elements) {
    const o = mapObject(entry, wanted, now);
    if (!o) continue;
    // A number per type and id: cheaper to remember than the place id's text.
    const identity = o.id * 4 + TYPE_NUMBER[o.type]!;
    if (seen.has(identity)) continue;
    seen.add(identity);
    if (o.gone) closedIds.add(placeIdOf(o));
    else open.push(o);
  }
  let kept = mergeSameBusinesses(open, wanted);
  const total = kept.length;
  const { centre } = opts;
  if (centre) {
    kept = kept
      .map((o) => ({ o, d: squaredDistance(centre, o.point) }))
      .sort((a, b) => a.d - b.d)
      .map((x) => x.o);
  }
  if (opts.limit !== undefined) kept = kept.slice(0, Math.max(0, opts.limit));
  return { listings: kept.map((o) => ({ place: placeOf(o, countryCode), category: o.category })), closed: [...closedIds], total };
}

/** Squared metres east and south: enough to order by distance without a square root. */
function squaredDistance(centre: LatLng, point: LatLng): number {
  const { x, y } = offsetFrom(centre, point);
  return x * x + y * y;
}
