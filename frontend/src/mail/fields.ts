// The merge fields a template can use, and their values for one business:
// who to greet, the facts that make the pitch, the offer and the sender.
// Business records are outside input (listings, imported files), so every
// value is read defensively and only ever reaches HTML escaped.

import { contactOf, firstNameOf } from "../calls/contact.ts";
import { formatDate, formatNumber, t } from "../i18n/i18n.ts";
import { categoryById } from "../scan/records.ts";
import type { ScoredBusiness } from "../scoring/index.ts";

export type FieldGroup = "recipient" | "business" | "offer" | "sender";

/** The groups in the order the field picker shows them, with their English labels. */
export const FIELD_GROUPS: readonly { key: FieldGroup; label: string }[] = [
  { key: "recipient", label: "Recipient" },
  { key: "business", label: "Business" },
  { key: "offer", label: "Offer" },
  { key: "sender", label: "You" },
];

/** The fields of each group, in order, with their English labels. */
export const MERGE_FIELDS: Readonly<Record<FieldGroup, readonly { key: string; label: string }[]>> = {
  recipient: [
    { key: "first_name", label: "First name" },
    { key: "contact_name", label: "Full name" },
    { key: "contact_role", label: "Role" },
  ],
  business: [
    { key: "business_name", label: "Business name" },
    { key: "category", label: "Category" },
    { key: "category_plural", label: "Category (plural)" },
    { key: "neighborhood", label: "Neighbourhood" },
    { key: "city", label: "City" },
    { key: "rating", label: "Rating" },
    { key: "review_count", label: "Review count" },
    { key: "local_median_reviews", label: "Local median reviews" },
    { key: "website", label: "Website" },
  ],
  offer: [
    { key: "offer_name", label: "Offer name" },
    { key: "offer_price", label: "Offer price" },
    { key: "payment_plan", label: "Payment plan" },
    { key: "monthly_from", label: "From (per month)" },
  ],
  sender: [
    { key: "sender_name", label: "Your name" },
    { key: "sender_first_name", label: "Your first name" },
    { key: "agency_name", label: "Agency name" },
    { key: "sender_email", label: "Your email" },
    { key: "today", label: "Today’s date" },
  ],
};

const LABELS = new Map<string, string>(Object.values(MERGE_FIELDS).flat().map((f) => [f.key, f.label]));

export function isMergeField(key: string): boolean {
  return LABELS.has(key);
}

/** A field's label in the interface language; the key itself for one we don't know. */
export function fieldLabel(key: string): string {
  const label = LABELS.get(key);
  return label === undefined ? key : t(label);
}

/** What a preview shows for a field nobody filled in. */
export function exampleValue(key: string, now: number): string {
  switch (key) {
    case "first_name": return "Alex";
    case "contact_name": return "Alex Martin";
    case "contact_role": return t("Owner");
    case "business_name": return "Maple Dental";
    case "category": return t("Dentist");
    case "category_plural": return t("Dentists");
    case "neighborhood": return "Old Town";
    case "city": return "Springfield";
    case "rating": return formatNumber(4.2, 1);
    case "review_count": return "18";
    case "local_median_reviews": return "64";
    case "website": return "mapledental.com";
    case "offer_name": return t("Website refresh");
    case "offer_price": return "$2,400";
    case "payment_plan": return "3 × $800";
    case "monthly_from": return "$200";
    case "sender_name": return "Sam Taylor";
    case "sender_first_name": return "Sam";
    case "agency_name": return "Northwind Studio";
    case "sender_email": return "sam@northwind.studio";
    case "today": return formatDate(now);
    default: return "";
  }
}

export type MergeValues = Partial<Record<string, string>>;

/** A field value as a link: only http and https addresses; everything else stays text. */
export interface MergeLinks {
  website?: string;
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj | null => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null);
const text = (v: unknown): string => (typeof v === "string" ? v.replace(/[\u0000-\u001f\u007f-\u009f]/g, " ").replace(/\s+/g, " ").trim() : "");
const count = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null);

/** The city of an address: its second-to-last comma-separated part. */
export function cityOf(address: unknown): string {
  const parts = text(address).split(",").map((p) => p.trim());
  return parts.length >= 2 ? parts[parts.length - 2]! : "";
}

/** The median review count of the other businesses of the same market and category; null when there are none. */
export function localMedianReviews(business: Obj & { id: string }, all: readonly (Obj & { id: string })[]): number | null {
  const counts = all
    .filter((b) => b.id !== business.id && b.marketId === business.marketId && b.category === business.category)
    .map((b) => count(b.reviewCount))
    .filter((n): n is number => n !== null)
    .sort((a, b) => a - b);
  if (counts.length === 0) return null;
  const mid = counts.length >> 1;
  return counts.length % 2 ? counts[mid]! : Math.round((counts[mid - 1]! + counts[mid]!) / 2);
}

/**
 * The website as an address to link to: https, or http when the site was
 * seen answering without HTTPS. Listings and imported files can hold any
 * scheme; only http and https become a link.
 */
export function websiteLink(website: unknown, httpOnly: boolean): string | undefined {
  const raw = text(website);
  if (!raw) return undefined;
  let url: URL;
  try {
    url = new URL(/^[a-z][a-z0-9+.-]*:/i.test(raw) && !/^[^:/]+:\d+(?:[/?#]|$)/.test(raw) ? raw : `https://${raw}`);
  } catch {
    return undefined;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return undefined;
  if (httpOnly) url.protocol = "http:";
  else url.protocol = "https:";
  return url.href;
}

/** The website as a sentence shows it: no scheme, no "www.", no trailing slash. */
function websiteText(website: unknown): string {
  return text(website).replace(/^https?:\/\//i, "").replace(/^www\./i, "").replace(/\/+$/, "");
}

export interface BusinessMergeInput {
  business: ScoredBusiness & Obj;
  /** The other businesses of the workspace, for the local median. */
  all: readonly (ScoredBusiness & Obj)[];
}

/** The business and recipient fields of one business. */
export function businessValues({ business: b, all }: BusinessMergeInput): { values: MergeValues; links: MergeLinks } {
  const stored = obj(b.contact);
  const published = obj(b.publishedEmail);
  const fullName = text(stored?.name ?? b.contactName) || text(published?.name);
  const category = categoryById(text(b.category));
  const rating = typeof b.rating === "number" && Number.isFinite(b.rating) ? b.rating : null;
  const reviews = count(b.reviewCount);
  const median = localMedianReviews(b, all);
  const site = obj(b.site);
  const httpOnly = site?.ok === true && site.https === false;
  const link = websiteLink(b.website, httpOnly);
  const values: MergeValues = {
    first_name: contactOf(b).firstName ?? firstNameOf(fullName),
    contact_name: fullName,
    contact_role: text(stored?.role ?? b.contactRole),
    business_name: text(b.name),
    category: category ? t(category.label) : "",
    category_plural: category ? t(category.plural) : "",
    neighborhood: text(b.neighborhood),
    city: cityOf(b.address),
    rating: rating === null ? "" : formatNumber(rating, 1),
    review_count: reviews === null ? "" : String(reviews),
    local_median_reviews: median === null ? "" : String(median),
    website: websiteText(b.website),
  };
  return { values, links: link ? { website: link } : {} };
}

export interface SenderInput {
  senderName: string;
  agencyName: string;
  email: string;
  now: number;
}

export function senderValues(s: SenderInput): MergeValues {
  return {
    sender_name: text(s.senderName),
    sender_first_name: firstNameOf(s.senderName),
    agency_name: text(s.agencyName),
    sender_email: text(s.email),
    today: formatDate(s.now),
  };
}
