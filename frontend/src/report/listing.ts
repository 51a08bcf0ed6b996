// The listing statistics of a real market: what the businesses' listings and
// homepage checks say, counted in one pass.

import type { BusinessRecord } from "../scan/records.ts";
import { median, num, obj, text } from "./fields.ts";
import type { ListingStats } from "./types.ts";

/** Categories whose customers expect to book online. */
const BOOKING_CATEGORIES: ReadonlySet<string> = new Set([
  "dentist", "gym", "salon", "spa", "clinic", "chiro", "vet", "restaurant", "auto", "hvac", "plumber",
]);

/** Years before 1990 are read as noise (a phone number, a street number), not as a copyright notice. */
const FIRST_COPYRIGHT_YEAR = 1990;
const STALE_AFTER_YEARS = 2;
const FEW_REVIEWS = 10;
const LOW_RATING = 4;

export function emptyListingStats(): ListingStats {
  return {
    noWebsite: 0, socialOnly: 0, noHours: 0, noPhone: 0, withSite: 0, checked: 0, loaded: 0, unreachable: 0, noHttps: 0,
    noViewport: 0, bookingApplicable: 0, noBooking: 0, staleCopyright: 0, chains: 0, fromGoogle: 0, rated: 0, noReviews: 0,
    fewReviews: 0, lowRated: 0, avgRating: null, medianReviews: null, ratingBuckets: [0, 0, 0, 0, 0],
  };
}

/** Below 3.5, below 4, below 4.5, 4.5 and up; a missing rating is the fifth bucket. */
export function ratingBucket(rating: number | null): 0 | 1 | 2 | 3 | 4 {
  if (rating === null) return 4;
  return rating < 3.5 ? 0 : rating < 4 ? 1 : rating < 4.5 ? 2 : 3;
}

export function isStaleCopyright(year: number | null, currentYear: number): boolean {
  return year !== null && year >= FIRST_COPYRIGHT_YEAR && year <= currentYear - STALE_AFTER_YEARS;
}

interface Ratings {
  sum: number;
  counts: number[];
}

// Google records carry 0 reviews when a place has neither rating nor count and
// null when it has a rating without a count; only a known count is a figure.
function countReviews(s: ListingStats, b: BusinessRecord, r: Ratings): void {
  const count = num(b.reviewCount);
  if (count !== null) {
    s.fromGoogle++;
    r.counts.push(count);
    if (count === 0) s.noReviews++;
    if (count < FEW_REVIEWS) s.fewReviews++;
  }
  const rating = num(b.rating);
  s.ratingBuckets[ratingBucket(rating)]++;
  if (rating === null) return;
  s.rated++;
  r.sum += rating;
  if (rating < LOW_RATING) s.lowRated++;
}

function countListing(s: ListingStats, b: BusinessRecord): void {
  const hasSite = text(b.website) !== "";
  if (!hasSite) {
    s.noWebsite++;
    if (text(obj(b.google)?.socialPage) || text(obj(b.osm)?.socialPage)) s.socialOnly++;
  }
  if (text(b.hours) === "") s.noHours++;
  if (text(b.phone) === "") s.noPhone++;
  if (text(obj(b.osm)?.brand) !== "") s.chains++;
}

function countHomepage(s: ListingStats, b: BusinessRecord, currentYear: number): void {
  if (text(b.website) === "") return;
  s.withSite++;
  const site = obj(b.site);
  if (!site) return;
  s.checked++;
  if (site.ok !== true) {
    s.unreachable++;
    return;
  }
  s.loaded++;
  if (!(site.https === true && site.certValid === true)) s.noHttps++;
  if (site.viewport !== true) s.noViewport++;
  if (BOOKING_CATEGORIES.has(String(b.category))) {
    s.bookingApplicable++;
    if (!Array.isArray(site.booking) || site.booking.length === 0) s.noBooking++;
  }
  if (isStaleCopyright(num(site.copyrightYear), currentYear)) s.staleCopyright++;
}

/** The listing statistics over `businesses`; `now` decides which copyright years are stale. */
export function listingStats(businesses: readonly BusinessRecord[], now: number): ListingStats {
  const s = emptyListingStats();
  const r: Ratings = { sum: 0, counts: [] };
  const currentYear = new Date(now).getFullYear();
  for (const b of businesses) {
    if (b.source === "google") countReviews(s, b, r);
    countListing(s, b);
    countHomepage(s, b, currentYear);
  }
  if (s.fromGoogle > 0) {
    s.avgRating = s.rated > 0 ? r.sum / s.rated : null;
    s.medianReviews = median(r.counts);
  }
  return s;
}
