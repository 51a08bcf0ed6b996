// The ten sections of an audit, the finding ids each one holds, how much a
// finding's severity takes off, and which business categories lose customers
// without online booking or ordering.

import type { SectionId, Severity } from "../types.ts";

export interface SectionInfo {
  id: SectionId;
  weight: number;
}

/** In the order they are shown; their names and descriptions are in section-texts.ts. */
export const SECTIONS: readonly SectionInfo[] = [
  { id: "performance", weight: 18 },
  { id: "seo", weight: 16 },
  { id: "security", weight: 14 },
  { id: "conversion", weight: 14 },
  { id: "mobile", weight: 10 },
  { id: "email", weight: 10 },
  { id: "listing", weight: 5 },
  { id: "accessibility", weight: 5 },
  { id: "freshness", weight: 4 },
  { id: "tech", weight: 4 },
];

export const SEVERITY_FACTOR: Readonly<Record<Severity, number>> = { high: 0.85, medium: 0.5, low: 0.2 };

export const SEVERITY_ORDER: readonly Severity[] = ["high", "medium", "low"];

/** Categories whose customers expect to book online. */
export const BOOKING_CATEGORIES: ReadonlySet<string> = new Set([
  "dentist", "gym", "salon", "spa", "clinic", "chiro", "vet", "restaurant", "auto", "hvac", "plumber",
]);

/** Categories whose customers expect to order online. */
export const ORDERING_CATEGORIES: ReadonlySet<string> = new Set(["restaurant", "cafe", "bakery"]);

/**
 * Every finding id with its section. A site with no website at all is graded
 * on performance alone (it scores 0 there), so `no_website` sits there too.
 */
export const FINDING_SECTION = {
  no_website: "performance",
  domain_dead: "performance",
  site_down: "performance",
  speed_unreachable: "performance",
  slow_mobile: "performance",
  mobile_average: "performance",
  cwv_poor: "performance",
  slow_desktop: "performance",
  no_viewport: "mobile",
  small_text: "mobile",
  low_contrast: "accessibility",
  no_lang: "accessibility",
  images_no_alt: "accessibility",
  low_accessibility: "accessibility",
  noindex: "seo",
  no_title: "seo",
  no_description: "seo",
  robots_block: "seo",
  weak_title: "seo",
  weak_description: "seo",
  no_h1: "seo",
  canonical_other: "seo",
  no_local_schema: "seo",
  no_sitemap: "seo",
  no_social_preview: "seo",
  low_seo: "seo",
  no_https: "security",
  mixed_content: "security",
  no_https_redirect: "security",
  cert_invalid: "security",
  cert_expiring: "security",
  no_hsts: "security",
  no_booking: "conversion",
  no_click_to_call: "conversion",
  no_phone_on_site: "conversion",
  no_contact_form: "conversion",
  no_online_ordering: "conversion",
  no_map: "conversion",
  no_social_links: "conversion",
  phone_mismatch: "listing",
  address_mismatch: "listing",
  no_mx: "email",
  spf_plus_all: "email",
  no_dmarc: "email",
  no_spf: "email",
  spf_broken: "email",
  dmarc_weak: "email",
  old_platform: "tech",
  universal_analytics: "tech",
  no_analytics: "tech",
  old_jquery: "tech",
  stale_site: "freshness",
  old_copyright: "freshness",
} as const satisfies Record<string, SectionId>;

export type FindingId = keyof typeof FINDING_SECTION;

export const FINDING_IDS = Object.keys(FINDING_SECTION) as FindingId[];

export function isFindingId(id: string): id is FindingId {
  return Object.hasOwn(FINDING_SECTION, id);
}

/** The section of a finding id; null for an id this version does not know (an old or foreign record). */
export function sectionOf(id: string): SectionId | null {
  return isFindingId(id) ? FINDING_SECTION[id] : null;
}

export type ScoringGroup = "booking" | "social" | "seo" | "website";

/** Which part of the opportunity score a finding speaks to. */
export function scoringGroup(id: string): ScoringGroup {
  if (id === "no_booking" || id === "no_online_ordering") return "booking";
  if (id === "no_social_links" || id === "no_social_preview") return "social";
  const section = sectionOf(id);
  return section === "seo" || section === "listing" ? "seo" : "website";
}
