// Reading what the business search sends back. Its answers come from outside
// the program, so every field is checked and cleaned before it reaches a
// record; anything that does not fit is dropped rather than guessed at.

import type { LatLng, OsmFacts } from "./records.ts";

/** C0 and C1 controls, DEL, zero-width characters, line and paragraph separators and direction marks. */
const CONTROL_AND_DIRECTION = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff]/g;

/** Control characters (direction overrides included) become spaces, white space collapses, at most `max` characters. */
/** Anything cleanText would change: a control or direction character, white space other than a single inner space. */
const NEEDS_CLEANING = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff]|[^\S ]| {2}|^ | $/;

export function cleanText(value: unknown, max: number): string {
  if (typeof value !== "string") return "";
  // Most listed text is already clean; finding that out costs one scan instead of three.
  if (value.length <= max && !NEEDS_CLEANING.test(value)) return value;
  const collapsed = value.replace(CONTROL_AND_DIRECTION, " ").replace(/\s+/g, " ").trim();
  if (collapsed.length <= max) return collapsed;
  // Cut by code points so a character outside the basic plane is never split.
  return Array.from(collapsed).slice(0, max).join("").trim();
}

// ---- Web addresses ----------------------------------------------------------------

const ADDRESS_JUNK = /[\u0000-\u001f\u007f-\u009f\u200b-\u200d\u2028\u2029\ufeff]/g;
const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;
const HOST_AND_PORT = /^[A-Za-z0-9.-]+:\d+(?:[/?#\\]|$)/;
const TO_ENCODE = /["'<>`\s]/g;

export interface WebAddress {
  /** The address with its scheme, as fetched. */
  url: string;
  /** The address as stored: without the "https://" that was added when the value had none. */
  stored: string;
  host: string;
}

/**
 * Turns a listed website into a web address, or null when it is not one:
 * only http and https, a host with a dot (or a bracketed IPv6 address), and
 * no user name or password.
 */
export function normaliseWebAddress(value: string): WebAddress | null {
  let text = value.replace(ADDRESS_JUNK, "").trim();
  if (!text) return null;
  let added = "";
  const scheme = SCHEME.exec(text);
  if (scheme && !HOST_AND_PORT.test(text)) {
    const name = scheme[1]!.toLowerCase();
    if (name !== "http" && name !== "https") return null;
    text = name + "://" + text.slice(scheme[0].length).replace(/^[/\\]*/, "");
  } else if (text.startsWith("//")) {
    added = "https:";
    text = added + text;
  } else if (text.startsWith("/") || text.startsWith("\\")) {
    return null;
  } else {
    added = "https://";
    text = added + text;
  }
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return null;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return null;
  if (parsed.username || parsed.password) return null;
  const host = parsed.hostname;
  if (!host.includes(".") && !host.startsWith("[")) return null;
  const url = text.replace(TO_ENCODE, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"));
  return { url, stored: url.slice(added.length), host: host.toLowerCase() };
}

/** Social networks and link-in-bio pages: a listing that gives one of these has no website of its own. */
const SOCIAL_HOSTS = [
  "facebook.com", "fb.com", "fb.me", "fb.watch", "instagram.com", "instagr.am", "tiktok.com", "x.com",
  "twitter.com", "youtube.com", "youtu.be", "linkedin.com", "lnkd.in", "linktr.ee", "beacons.ai", "lnk.bio",
];

export function isSocialHost(host: string): boolean {
  const h = host.toLowerCase().replace(/\.$/, "");
  return SOCIAL_HOSTS.some((d) => h === d || h.endsWith("." + d));
}

export type Website = { website: string; socialPage?: undefined } | { website: null; socialPage: string } | { website: null; socialPage?: undefined };

const MAX_WEBSITE = 2048;

/**
 * The website of a listing: the first of several values separated by ";",
 * without trailing slashes, normalised. A social-network page is kept apart
 * as `socialPage`.
 */
export function normaliseWebsite(value: unknown): Website {
  if (typeof value !== "string") return { website: null };
  const first = (value.split(";")[0] ?? "").trim().replace(/\/+$/, "");
  const address = normaliseWebAddress(first);
  if (!address || address.stored.length > MAX_WEBSITE || address.url.length > MAX_WEBSITE) return { website: null };
  if (isSocialHost(address.host)) return { website: null, socialPage: address.stored };
  return { website: address.stored };
}

// ---- Names and distances ------------------------------------------------------------

/** Lower case, no accents, "&" as "and", only a–z and 0–9 separated by single spaces. */
export function normaliseName(name: string): string {
  // Plain ASCII has no accents to take off.
  const lower = name.toLowerCase();
  const bare = /^[\x00-\x7f]*$/.test(lower) ? lower : lower.normalize("NFD").replace(/\p{M}+/gu, "");
  return bare
    .replace(/&/g, " and ")
    .replace(/[^a-z0-9]+/g, " ")
    .trim();
}

const EARTH_RADIUS_M = 6_371_000;

/** Great-circle distance in metres. */
export function distanceM(a: LatLng, b: LatLng): number {
  const rad = Math.PI / 180;
  const dLat = (b.lat - a.lat) * rad;
  const dLng = (b.lng - a.lng) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLng / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)));
}

/** Metres east (x) and south (y) of `centre`, and the distance in km rounded to two decimals. */
export function offsetFrom(centre: LatLng, point: LatLng): { x: number; y: number; distanceKm: number } {
  const x = (point.lng - centre.lng) * Math.cos((centre.lat * Math.PI) / 180) * 111_320;
  const y = -(point.lat - centre.lat) * 110_540;
  return { x, y, distanceKm: Math.round(Math.hypot(x, y) / 10) / 100 };
}

// ---- Places in a search answer ----------------------------------------------------------

export type ListedStatus = "operational" | "closed_temporarily" | "closed_permanently";

/** One place of a search answer, every field checked. */
export interface ListedPlace {
  id: string;
  name: string;
  location: LatLng;
  address?: string;
  shortAddress?: string;
  city?: string;
  region?: string;
  postalCode?: string;
  country?: string;
  website?: string;
  socialPage?: string;
  phone?: string;
  internationalPhone?: string;
  rating?: number;
  reviews?: number;
  status?: ListedStatus;
  primaryType?: string;
  types?: string[];
  hours?: string[];
  mapsUrl: string;
  /** Present when the place was read from the map: what the map says beyond the listing fields. */
  osm?: Omit<OsmFacts, "fetchedAt">;
}

export interface SearchPage {
  places: ListedPlace[];
  nextPageToken?: string;
}

const PLACE_ID = /^[A-Za-z0-9_-]{8,512}$/;
const POSTAL_CODE = /^[A-Za-z0-9][A-Za-z0-9 -]{0,18}[A-Za-z0-9]$/;
const PHONE = /^[0-9 +().\-\u2010-\u2015]{1,40}$/;
const TYPE = /^[a-z0-9_]{1,64}$/;
const PAGE_TOKEN = /^[A-Za-z0-9_\-+/=.]{1,2048}$/;
const STATUSES: readonly string[] = ["operational", "closed_temporarily", "closed_permanently"];
const MAX_ENTRIES = 20;
const MAX_TYPES = 20;
const MAX_HOURS = 7;

/** The link used when a listing's own map link is missing or refused. */
export function mapsLinkFor(placeId: string): string {
  return `https://www.google.com/maps/place/?q=place_id:${encodeURIComponent(placeId)}`;
}

function isMapsHost(host: string, path: string): boolean {
  if (host === "maps.google.com" || host === "maps.app.goo.gl") return true;
  if (/^(?:www\.)?google\.(?:[a-z]{2,3}|co\.[a-z]{2}|com\.[a-z]{2})$/.test(host)) return path === "/maps" || path.startsWith("/maps/");
  if (host === "goo.gl") return path.startsWith("/maps/");
  return false;
}

export function cleanMapsUrl(value: unknown, placeId: string): string {
  if (typeof value === "string" && value.length <= MAX_WEBSITE) {
    try {
      const u = new URL(value);
      if (u.protocol === "https:" && !u.username && !u.password && !u.port && isMapsHost(u.hostname.toLowerCase(), u.pathname)) return u.href;
    } catch {
      // Refused below.
    }
  }
  return mapsLinkFor(placeId);
}

function optionalText(value: unknown, max: number): string | undefined {
  const text = cleanText(value, max);
  return text ? text : undefined;
}

/** A phone number as listed: digits and the usual separators, at least five digits, at most 40 characters. */
export function cleanPhone(value: unknown): string | undefined {
  // Checked before any cut: a longer value is not a phone number with its end missing.
  const text = cleanText(value, 200);
  if (!text || !PHONE.test(text)) return undefined;
  return (text.match(/[0-9]/g)?.length ?? 0) >= 5 ? text : undefined;
}

export function cleanLocation(value: unknown): LatLng | null {
  if (typeof value !== "object" || value === null) return null;
  const { lat, lng } = value as { lat?: unknown; lng?: unknown };
  if (typeof lat !== "number" || typeof lng !== "number" || !Number.isFinite(lat) || !Number.isFinite(lng)) return null;
  if (Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  return { lat, lng };
}

function cleanTypes(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: string[] = [];
  for (const t of value) {
    if (out.length >= MAX_TYPES) break;
    if (typeof t === "string" && TYPE.test(t) && !out.includes(t)) out.push(t);
  }
  return out.length ? out : undefined;
}

function cleanHours(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: string[] = [];
  for (const line of value) {
    if (out.length >= MAX_HOURS) break;
    const text = cleanText(line, 120);
    if (text) out.push(text);
  }
  return out.length ? out : undefined;
}

/** One entry of an answer, or null when it has no usable id, name or location. */
export function cleanPlace(entry: unknown): ListedPlace | null {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return null;
  const e = entry as Record<string, unknown>;
  if (typeof e.id !== "string" || !PLACE_ID.test(e.id)) return null;
  const name = cleanText(e.name, 200);
  const location = cleanLocation(e.location);
  if (!name || !location) return null;
  const place: ListedPlace = { id: e.id, name, location, mapsUrl: cleanMapsUrl(e.mapsUrl, e.id) };
  const address = optionalText(e.address, 300);
  if (address) place.address = address;
  const shortAddress = optionalText(e.shortAddress, 200);
  if (shortAddress) place.shortAddress = shortAddress;
  const city = optionalText(e.city, 100);
  if (city) place.city = city;
  const region = optionalText(e.region, 100);
  if (region) place.region = region;
  const postal = cleanText(e.postalCode, 20);
  if (postal && POSTAL_CODE.test(postal)) place.postalCode = postal;
  if (typeof e.country === "string" && /^[A-Za-z]{2}$/.test(e.country.trim())) place.country = e.country.trim().toUpperCase();
  const site = normaliseWebsite(e.website);
  if (site.website) place.website = site.website;
  else if (site.socialPage) place.socialPage = site.socialPage;
  const phone = cleanPhone(e.phone);
  if (phone) place.phone = phone;
  const intl = cleanPhone(e.internationalPhone);
  if (intl) place.internationalPhone = intl;
  if (typeof e.rating === "number" && Number.isFinite(e.rating) && e.rating >= 1 && e.rating <= 5) place.rating = Math.round(e.rating * 10) / 10;
  if (typeof e.reviews === "number" && Number.isInteger(e.reviews) && e.reviews >= 0 && e.reviews < 100_000_000) place.reviews = e.reviews;
  if (typeof e.status === "string" && STATUSES.includes(e.status)) place.status = e.status as ListedStatus;
  if (typeof e.primaryType === "string" && TYPE.test(e.primaryType)) place.primaryType = e.primaryType;
  const types = cleanTypes(e.types);
  if (types) place.types = types;
  const hours = cleanHours(e.hours);
  if (hours) place.hours = hours;
  return place;
}

/** A whole answer, or null when it is not an object with a list of places. */
export function cleanSearchPage(answer: unknown): SearchPage | null {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return null;
  const a = answer as { places?: unknown; nextPageToken?: unknown };
  if (!Array.isArray(a.places)) return null;
  const seen = new Set<string>();
  const places: ListedPlace[] = [];
  for (const entry of a.places.slice(0, MAX_ENTRIES)) {
    const place = cleanPlace(entry);
    if (!place || seen.has(place.id)) continue;
    seen.add(place.id);
    places.push(place);
  }
  const page: SearchPage = { places };
  if (typeof a.nextPageToken === "string" && PAGE_TOKEN.test(a.nextPageToken)) page.nextPageToken = a.nextPageToken;
  return page;
}
