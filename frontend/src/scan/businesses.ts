// Turning found places into business records and merging them into the
// workspace without duplicating a business that an earlier scan listed.

import type { WorkspaceDoc } from "../store/document.ts";
import { distanceM, normaliseName, offsetFrom } from "./clean.ts";
import type { Found } from "./discovery.ts";
import type { BusinessRecord, GoogleFacts, LatLng, OsmFacts } from "./records.ts";

export const TAKE_OVER_WITHIN_M = 80;

export function businessIdFor(marketId: string, placeId: string): string {
  return `g-${marketId}-${placeId}`;
}

/** Businesses read from the map carry their own prefix, so they never collide with listing ids. */
export function mapBusinessIdFor(marketId: string, placeId: string): string {
  return `o-${marketId}-${placeId}`;
}

interface BuildContext {
  marketId: string;
  centre: LatLng;
  scanId: string;
  now: number;
}

/** A business record for one found place: from the map when the place carries map details, else from the listing. */
export function buildBusiness(found: Found, ctx: BuildContext): BusinessRecord {
  const { place } = found;
  return place.osm ? mapBusiness(found, place.osm, ctx) : listedBusiness(found, ctx);
}

function listedBusiness(found: Found, ctx: BuildContext): BusinessRecord {
  const { place } = found;
  const google: GoogleFacts = { mapsUrl: place.mapsUrl } as GoogleFacts;
  if (place.primaryType) google.primaryType = place.primaryType;
  if (place.types) google.types = place.types;
  if (place.status === "operational" || place.status === "closed_temporarily") google.status = place.status;
  if (place.hours) google.hours = place.hours;
  if (place.shortAddress) google.shortAddress = place.shortAddress;
  if (place.city) google.city = place.city;
  if (place.postalCode) google.postalCode = place.postalCode;
  if (place.region) google.region = place.region;
  if (place.country) google.country = place.country;
  if (place.internationalPhone) google.internationalPhone = place.internationalPhone;
  if (place.socialPage) google.socialPage = place.socialPage;
  google.fetchedAt = ctx.now;
  const hasRating = place.rating !== undefined;
  return {
    ...commonFields(found, ctx, businessIdFor(ctx.marketId, place.id)),
    rating: place.rating ?? null,
    reviewCount: place.reviews ?? (hasRating ? null : 0),
    source: "google",
    google,
    googlePlaceId: place.id,
  };
}

/** The map has no ratings, reviews or prices: those facts stay unknown. */
function mapBusiness(found: Found, details: OsmFacts, ctx: BuildContext): BusinessRecord {
  return {
    ...commonFields(found, ctx, mapBusinessIdFor(ctx.marketId, found.place.id)),
    rating: null,
    reviewCount: null,
    source: "osm",
    osm: { ...details, fetchedAt: ctx.now },
  };
}

/** The fields every found business has, whatever it was read from; the caller sets the listing facts. */
function commonFields(found: Found, ctx: BuildContext, id: string): BusinessRecord {
  const { place, category } = found;
  const { x, y, distanceKm } = offsetFrom(ctx.centre, place.location);
  return {
    id,
    name: place.name,
    category,
    marketId: ctx.marketId,
    address: place.address ?? place.shortAddress ?? "",
    neighborhood: place.city ?? "",
    location: { lat: place.location.lat, lng: place.location.lng },
    x,
    y,
    distanceKm,
    phone: place.phone ?? place.internationalPhone ?? "",
    website: place.website ?? null,
    rating: null,
    reviewCount: null,
    reviewVelocity: null,
    priceLevel: null,
    yearsInBusiness: null,
    hours: (place.hours ?? []).join("; "),
    web: null,
    profile: null,
    seo: null,
    social: null,
    sentiment: null,
    threat: null,
    lead: null,
    factors: {},
    starred: false,
    tags: [],
    notes: [],
    discoveredAt: ctx.now,
    lastActivityAt: ctx.now,
    scanIds: [ctx.scanId],
    source: "",
  };
}

/** Sorted by distance, then by name in the interface language's order. */
let collators: { lang: string; collator: Intl.Collator } | null = null;

export function sortBusinesses(records: BusinessRecord[], lang: string): BusinessRecord[] {
  // A collator is costly to build and the language rarely changes.
  if (collators?.lang !== lang) collators = { lang, collator: new Intl.Collator(lang) };
  const { collator } = collators;
  return records.sort((a, b) => a.distanceKm - b.distanceKm || collator.compare(a.name, b.name));
}

/**
 * Which stored record a new one lands on. Resolved once per place in a run,
 * so a record that a later page moves stays where the first page put it.
 *
 * A business found by one source may already be stored from the other: a
 * listing takes over a map record of the same name within 80 m, and a map
 * object lands on such a listing (which keeps its data; see mergeBusiness).
 */
export class IdResolver {
  private readonly resolved = new Map<string, string>();
  /** Records of the other source already matched in this run: each stands for at most one new place. */
  private readonly claimed = new Set<string>();

  resolve(doc: WorkspaceDoc, record: BusinessRecord): string {
    const key = record.googlePlaceId ?? record.id;
    const known = this.resolved.get(key);
    if (known) return known;
    let id = record.id;
    if (!Object.prototype.hasOwnProperty.call(doc.businesses, record.id)) {
      const other = this.otherSourceRecord(doc, record);
      if (other) {
        id = other;
        this.claimed.add(other);
      }
    }
    this.resolved.set(key, id);
    return id;
  }

  /** Stored records of the other source by market and normalised name; built once per run, on first need. */
  private others: Map<string, Array<{ id: string; location: LatLng }>> | null = null;

  private otherSourceRecord(doc: WorkspaceDoc, record: BusinessRecord): string | null {
    if (!this.others) {
      this.others = new Map();
      const wanted = record.source === "osm" ? "google" : "osm";
      const businesses = doc.businesses as unknown as Record<string, BusinessRecord>;
      for (const id of doc.businessOrder) {
        const b = businesses[id];
        if (!b || b.source !== wanted || typeof b.name !== "string") continue;
        const loc = b.location;
        if (!loc || typeof loc.lat !== "number" || typeof loc.lng !== "number") continue;
        const key = `${b.marketId}\n${normaliseName(b.name)}`;
        const list = this.others.get(key) ?? [];
        list.push({ id, location: loc });
        this.others.set(key, list);
      }
    }
    if (this.others.size === 0) return null;
    const name = normaliseName(record.name);
    if (!name) return null;
    for (const candidate of this.others.get(`${record.marketId}\n${name}`) ?? []) {
      if (this.claimed.has(candidate.id)) continue;
      if (distanceM(candidate.location, record.location) <= TAKE_OVER_WITHIN_M) return candidate.id;
    }
    return null;
  }
}

function withScan(old: BusinessRecord, scanId: string): BusinessRecord {
  if (Array.isArray(old.scanIds) && old.scanIds.includes(scanId)) return old;
  return { ...old, scanIds: Array.isArray(old.scanIds) ? [...old.scanIds, scanId] : [scanId] };
}

/** A new record merged over what the workspace keeps of the same business. */
export function mergeBusiness(old: BusinessRecord | undefined, next: BusinessRecord, scanId: string): BusinessRecord {
  if (!old) return next;
  // A listing knows more than the map (ratings, reviews, its own status), so the map only links the scan to it.
  if (old.source === "google" && next.source === "osm") return withScan(old, scanId);
  const merged: BusinessRecord = {
    ...next,
    lead: old.lead ?? null,
    starred: old.starred === true,
    tags: Array.isArray(old.tags) ? old.tags : [],
    notes: Array.isArray(old.notes) ? old.notes : [],
    discoveredAt: typeof old.discoveredAt === "number" ? old.discoveredAt : next.discoveredAt,
    lastActivityAt: typeof old.lastActivityAt === "number" ? old.lastActivityAt : next.lastActivityAt,
    scanIds: withScan(old, scanId).scanIds,
  };
  if (old.website === next.website) {
    if (old.site !== undefined) merged.site = old.site;
    if (old.publishedEmail !== undefined) merged.publishedEmail = old.publishedEmail;
  }
  if (old.googlePlaceId && old.googlePlaceId === next.googlePlaceId) {
    if (old.googleMatchedAt !== undefined) merged.googleMatchedAt = old.googleMatchedAt;
    if (old.google?.reviews !== undefined && merged.google) merged.google = { ...merged.google, reviews: old.google.reviews };
  }
  return merged;
}

export interface MergeResult {
  doc: WorkspaceDoc;
  /** The scan's business ids, in sorted order. */
  ids: string[];
  /** How many were not in the workspace before. */
  added: number;
}

/**
 * What a run last wrote for each id: the record it built and the merged
 * result. A record that has not changed since is left as it is, so repeated
 * progress writes cost in proportion to what is new.
 */
export type Written = Map<string, { built: BusinessRecord; merged: BusinessRecord }>;

/** Merges the sorted records of a run into the workspace. */
export function mergeIntoWorkspace(doc: WorkspaceDoc, sorted: readonly BusinessRecord[], resolver: IdResolver, scanId: string, written?: Written): MergeResult {
  const businesses = { ...(doc.businesses as unknown as Record<string, BusinessRecord>) };
  const ids: string[] = [];
  const fresh: string[] = [];
  const seen = new Set<string>();
  for (const record of sorted) {
    const id = resolver.resolve(doc, record);
    if (seen.has(id)) continue;
    seen.add(id);
    const old = Object.prototype.hasOwnProperty.call(businesses, id) ? businesses[id] : undefined;
    if (!old) fresh.push(id);
    ids.push(id);
    const last = written?.get(id);
    if (last && last.built === record && old === last.merged) continue;
    const merged = mergeBusiness(old, { ...record, id }, scanId);
    businesses[id] = merged;
    written?.set(id, { built: record, merged });
  }
  const freshSet = new Set(fresh);
  const order = fresh.length ? [...[...fresh].reverse(), ...doc.businessOrder.filter((id) => !freshSet.has(id))] : doc.businessOrder;
  return { doc: { ...doc, businesses: businesses as unknown as WorkspaceDoc["businesses"], businessOrder: order }, ids, added: fresh.length };
}
