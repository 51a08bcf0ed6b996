// The records an area scan writes into the workspace: markets (one area),
// scans (one run over an area) and businesses (one place found by a scan),
// the category table every feature reads, and small read-only accessors.
// Other features read these; only the scan engine writes them, and always
// through the workspace's change function.

import type { ActivityEntry as BaseActivityEntry } from "../store/activity.ts";
import type { WorkspaceDoc } from "../store/document.ts";

// ---- Categories -------------------------------------------------------------

export type CategoryId =
  | "dentist" | "restaurant" | "cafe" | "gym" | "salon" | "spa" | "auto" | "plumber" | "hvac"
  | "roofing" | "law" | "realestate" | "vet" | "clinic" | "chiro" | "bakery" | "retail" | "hotel";

export interface Category {
  id: CategoryId;
  /** English display text; shown through the catalogue with t(). */
  label: string;
  plural: string;
  emoji: string;
  colour: string;
  /** Range of a typical first deal, in the workspace's currency. */
  deal: { min: number; max: number };
}

/** The 18 categories, in the order they are offered. */
export const CATEGORIES: readonly Category[] = [
  { id: "dentist", label: "Dentist", plural: "Dentists", emoji: "🪥", colour: "#1f7aec", deal: { min: 1500, max: 4200 } },
  { id: "restaurant", label: "Restaurant", plural: "Restaurants", emoji: "🍜", colour: "#ff6b3d", deal: { min: 700, max: 2200 } },
  { id: "cafe", label: "Café", plural: "Cafés", emoji: "☕", colour: "#a0714f", deal: { min: 500, max: 1400 } },
  { id: "gym", label: "Gym & studio", plural: "Gyms & studios", emoji: "🏋️", colour: "#7a5bd0", deal: { min: 900, max: 2600 } },
  { id: "salon", label: "Hair salon", plural: "Hair salons", emoji: "💇", colour: "#d0558a", deal: { min: 600, max: 1800 } },
  { id: "spa", label: "Spa", plural: "Spas", emoji: "💆", colour: "#c27bb8", deal: { min: 800, max: 2400 } },
  { id: "auto", label: "Auto repair", plural: "Auto repair", emoji: "🚗", colour: "#5d6b7a", deal: { min: 900, max: 2800 } },
  { id: "plumber", label: "Plumber", plural: "Plumbers", emoji: "🔧", colour: "#2f8fb0", deal: { min: 1200, max: 3600 } },
  { id: "hvac", label: "HVAC", plural: "HVAC", emoji: "❄️", colour: "#3aa3a0", deal: { min: 1400, max: 4200 } },
  { id: "roofing", label: "Roofer", plural: "Roofers", emoji: "🏠", colour: "#b8743a", deal: { min: 1500, max: 4500 } },
  { id: "law", label: "Law firm", plural: "Law firms", emoji: "⚖️", colour: "#4b5aa8", deal: { min: 2000, max: 6000 } },
  { id: "realestate", label: "Real estate", plural: "Real estate", emoji: "🏡", colour: "#5f9a4c", deal: { min: 1000, max: 3200 } },
  { id: "vet", label: "Veterinarian", plural: "Veterinarians", emoji: "🐾", colour: "#c69a2b", deal: { min: 1100, max: 3000 } },
  { id: "clinic", label: "Medical clinic", plural: "Medical clinics", emoji: "🩺", colour: "#d1494f", deal: { min: 1400, max: 3800 } },
  { id: "chiro", label: "Chiropractor", plural: "Chiropractors", emoji: "🦴", colour: "#8a7fb8", deal: { min: 900, max: 2600 } },
  { id: "bakery", label: "Bakery", plural: "Bakeries", emoji: "🥐", colour: "#d6a24a", deal: { min: 450, max: 1200 } },
  { id: "retail", label: "Boutique", plural: "Boutiques", emoji: "🛍️", colour: "#cf6d4f", deal: { min: 600, max: 1900 } },
  { id: "hotel", label: "Hotel", plural: "Hotels", emoji: "🏨", colour: "#4f7fa0", deal: { min: 1800, max: 5200 } },
];

/**
 * Most specific first: a business returned under several categories is kept
 * under the one that comes first here.
 */
export const CATEGORY_PRECEDENCE: readonly CategoryId[] = [
  "chiro", "dentist", "vet", "bakery", "cafe", "restaurant", "salon", "spa", "gym", "auto", "plumber",
  "hvac", "roofing", "law", "realestate", "hotel", "retail", "clinic",
];

const BY_ID = new Map<string, Category>(CATEGORIES.map((c) => [c.id, c]));
const RANK = new Map<string, number>(CATEGORY_PRECEDENCE.map((id, i) => [id, i]));

export function isCategoryId(value: unknown): value is CategoryId {
  return typeof value === "string" && BY_ID.has(value);
}

/** The category with this id, or undefined for an unknown one (older or foreign data). */
export function categoryById(id: string): Category | undefined {
  return BY_ID.get(id);
}

/** Position in the precedence order; unknown ids rank after every known one. */
export function categoryRank(id: string): number {
  return RANK.get(id) ?? CATEGORY_PRECEDENCE.length;
}

/** True when `candidate` is more specific than `current`, so a business found under both moves to it. */
export function takesPrecedence(candidate: string, current: string): boolean {
  return categoryRank(candidate) < categoryRank(current);
}

// ---- Places -------------------------------------------------------------------

export interface LatLng {
  lat: number;
  lng: number;
}

/** A place found by place search: what a scan is centred on. */
export interface Place {
  /** "osm:" + N/W/R + number, or "osm:@lat,lng" (five decimals) without a map identity. */
  id: string;
  name: string;
  /** Secondary line. */
  sub: string;
  /** The geocoder's type, "other" when absent. */
  kind: string;
  city: string;
  region: string;
  country: string;
  /** Upper case. */
  countryCode: string;
  center: LatLng;
}

// ---- Markets -------------------------------------------------------------------

export type DistanceUnit = "km" | "mi";

/** One area. Scans of the same place and radius share it. */
export interface MarketRecord {
  id: string;
  name: string;
  city: string;
  region: string;
  address: string;
  center: LatLng;
  radiusKm: number;
  unit: DistanceUnit;
  /** Union of the categories of its scans. */
  categories: string[];
  projectId?: string;
  placeId: string;
  mapSeed: number;
  gridAngle: number;
  water: string;
  neighborhoods: unknown[];
  population: number | null;
  households: number | null;
  medianIncome: number | null;
  createdAt: number;
  updatedAt: number;
  starred: boolean;
  source: string;
  osmPlace?: { label: string; sub: string; kind: string; countryCode: string };
  [key: string]: unknown;
}

// ---- Scans -----------------------------------------------------------------------

export type ScanStatus = "running" | "completed" | "failed" | "queued";
export type ScanPhase = "geocoding" | "discovering" | "enriching" | "scoring" | "done";

/** Why a scan failed or why discovery stopped early. */
export type ScanErrorCode =
  | "offline" | "network" | "timeout" | "rate_limited" | "busy" | "not_configured" | "not_allowed"
  | "bad_response" | "interrupted" | "unknown";

/** The run details of a scan. */
export interface ScanRun {
  /** "google" for scans run by this version; older stored scans may carry another value. */
  provider: string;
  /** Business-search calls made. */
  attempts: number;
  /** When the current phase began (ms). */
  phaseAt: number;
  /** Places received: kept plus permanently closed ones skipped. */
  returned: number;
  /** The business limit was reached. */
  truncated: boolean;
  /** Categories that still had more pages after the last page read; absent when none. */
  capped?: string[];
  /** Permanently closed places skipped; absent when 0. */
  closed?: number;
  /** "desktop" when the host's website checker is available, else "web". */
  checks: "desktop" | "web";
  toCheck: number;
  checked: number;
  /** Website checks were stopped after repeated failures. */
  checksSkipped?: boolean;
  categoriesDone: number;
  /** Category being searched; only while running. */
  current?: string;
  /** Until when (ms) the scan waits for the rate window or a retry; only while waiting. */
  waitUntil?: number;
  stopReason?: string;
  /** The server's retry delay in seconds. */
  retryAfter?: number;
  error?: string;
  /** A copy of the market kept while a failed, empty scan's market is hidden. */
  heldMarket?: MarketRecord;
  [key: string]: unknown;
}

export interface ScanFilters {
  minRating: number;
  website: string;
  minReviews: number;
}

export interface ScanRecord {
  id: string;
  marketId: string;
  title: string;
  address: string;
  center: LatLng;
  radiusKm: number;
  unit: DistanceUnit;
  categories: string[];
  filters: ScanFilters;
  status: ScanStatus;
  phase: ScanPhase;
  /** 0 to 1. */
  progress: number;
  target: number;
  found: number;
  analyzed: number;
  highOpportunity: number;
  newSinceSeen: number;
  /** Ordered by distance, then name. */
  businessIds: string[];
  /** The workspace member who started it. */
  ownerId: string;
  createdAt: number;
  updatedAt: number;
  completedAt: number | null;
  summary: string;
  source: string;
  osm: ScanRun;
  [key: string]: unknown;
}

// ---- Businesses ----------------------------------------------------------------------

/** The website facts the host's checker returns for one address. */
export interface SiteFacts {
  checkedAt: number;
  url: string;
  finalUrl: string;
  ok: boolean;
  /** One word; absent when the check succeeded. */
  error?: string;
  status: number;
  https: boolean;
  certValid: boolean;
  responseMs: number;
  bytes: number;
  truncated: boolean;
  viewport: boolean;
  title: string;
  description: boolean;
  generator: string;
  copyrightYear: number;
  booking: string[];
  social: string[];
}

export type PlaceStatus = "operational" | "closed_temporarily";

/** The listing data of a business found by a scan. */
export interface GoogleFacts {
  mapsUrl: string;
  primaryType?: string;
  types?: string[];
  status?: PlaceStatus;
  /** Opening-hours lines. */
  hours?: string[];
  shortAddress?: string;
  city?: string;
  postalCode?: string;
  region?: string;
  country?: string;
  internationalPhone?: string;
  /** A social-network or link-in-bio page given as the website. */
  socialPage?: string;
  /** Reviews read by other features; kept while the place id is unchanged. */
  reviews?: unknown;
  fetchedAt: number;
  [key: string]: unknown;
}

/** Listing data of businesses stored by older scans; read, never created. */
export interface OsmFacts {
  type?: string;
  id?: number | string;
  brand?: string;
  links?: Record<string, string>;
  socialPage?: string;
  email?: string;
  startDate?: string;
  checkDate?: string;
  fetchedAt?: number;
  [key: string]: unknown;
}

export interface BusinessRecord {
  /** "g-" + market id + "-" + place id, or the id of an older record it replaced. */
  id: string;
  name: string;
  category: string;
  marketId: string;
  address: string;
  /** The place's city, or "". */
  neighborhood: string;
  location: LatLng;
  /** Metres east of the market centre. */
  x: number;
  /** Metres south of the market centre. */
  y: number;
  distanceKm: number;
  phone: string;
  /** Normalised website, or null (none, or only a social page). */
  website: string | null;
  rating: number | null;
  /** 0 when the place has neither rating nor count; null when it has a rating but no count. */
  reviewCount: number | null;
  reviewVelocity: number | null;
  priceLevel: number | null;
  yearsInBusiness: number | null;
  /** Opening-hours lines joined by "; ". */
  hours: string;
  web: unknown;
  profile: unknown;
  seo: unknown;
  social: unknown;
  sentiment: unknown;
  threat: unknown;
  lead: unknown;
  factors: Record<string, unknown>;
  starred: boolean;
  tags: string[];
  notes: unknown[];
  discoveredAt: number;
  lastActivityAt: number;
  scanIds: string[];
  /** "google" for businesses found by this version; "osm" for older ones. */
  source: string;
  google?: GoogleFacts;
  osm?: OsmFacts;
  googlePlaceId?: string;
  googleMatchedAt?: number;
  /** Website facts, added by the scan's check phase. */
  site?: SiteFacts;
  publishedEmail?: unknown;
  [key: string]: unknown;
}

// ---- Daily statistics and activity ---------------------------------------------------

export interface DayStats {
  /** "YYYY-MM-DD", local time. */
  date: string;
  scans: number;
  discovered: number;
  highOpp: number;
  reports: number;
  [key: string]: unknown;
}

/** An activity entry of a scan: the workspace's entry, naming the scan and its market. */
export interface ActivityEntry extends BaseActivityEntry {
  scanId?: string;
  marketId?: string;
}

// ---- Reading them from the workspace ---------------------------------------------------
// The document is frozen: these hand out the stored objects themselves, so
// callers must copy before changing anything.

/** Every market, newest first. */
export function marketsOf(doc: WorkspaceDoc): readonly MarketRecord[] {
  return doc.markets as unknown as MarketRecord[];
}

/** Every scan, newest first. */
export function scansOf(doc: WorkspaceDoc): readonly ScanRecord[] {
  return doc.scans as unknown as ScanRecord[];
}

/** The businesses, keyed by id. */
export function businessMapOf(doc: WorkspaceDoc): Readonly<Record<string, BusinessRecord>> {
  return doc.businesses as unknown as Record<string, BusinessRecord>;
}

/** The businesses in the workspace's order (newest finds first); ids without a record are skipped. */
export function businessesOf(doc: WorkspaceDoc): BusinessRecord[] {
  const map = businessMapOf(doc);
  const out: BusinessRecord[] = [];
  for (const id of doc.businessOrder) {
    const b = map[id];
    if (b) out.push(b);
  }
  return out;
}

export function businessById(doc: WorkspaceDoc, id: string): BusinessRecord | undefined {
  return Object.prototype.hasOwnProperty.call(doc.businesses, id) ? businessMapOf(doc)[id] : undefined;
}

export function scanById(doc: WorkspaceDoc, id: string): ScanRecord | undefined {
  return scansOf(doc).find((s) => s.id === id);
}

export function marketById(doc: WorkspaceDoc, id: string): MarketRecord | undefined {
  return marketsOf(doc).find((m) => m.id === id);
}

/** The businesses of one scan, in the scan's order (distance, then name). */
export function businessesOfScan(doc: WorkspaceDoc, scan: ScanRecord): BusinessRecord[] {
  const map = businessMapOf(doc);
  const out: BusinessRecord[] = [];
  // Stored data of other versions may lack the list; such a scan simply lists nothing.
  for (const id of Array.isArray(scan.businessIds) ? scan.businessIds : []) {
    const b = Object.prototype.hasOwnProperty.call(map, id) ? map[id] : undefined;
    if (b) out.push(b);
  }
  return out;
}

/** The businesses of one market, in the workspace's order. */
export function businessesOfMarket(doc: WorkspaceDoc, marketId: string): BusinessRecord[] {
  return businessesOf(doc).filter((b) => b.marketId === marketId);
}

/** The scans of one market, newest first. */
export function scansOfMarket(doc: WorkspaceDoc, marketId: string): ScanRecord[] {
  return scansOf(doc).filter((s) => s.marketId === marketId);
}

/** The daily statistics, oldest day first. */
export function dayStatsOf(doc: WorkspaceDoc): readonly DayStats[] {
  return doc.stats as unknown as DayStats[];
}

/** The activity entries, newest first. */
export function activityOf(doc: WorkspaceDoc): readonly ActivityEntry[] {
  return doc.activity as unknown as ActivityEntry[];
}
