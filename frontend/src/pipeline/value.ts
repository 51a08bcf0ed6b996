// What a lead is probably worth when it enters the pipeline: somewhere in its
// category's typical first-deal range, further up for an established business.

import { categoryById, type BusinessRecord } from "../scan/records.ts";

/** Reviews and years that each alone make a business fully established. */
const MATURE_REVIEWS = 400;
const MATURE_YEARS = 40;
const ROUND_TO = 50;

export function maturity(reviewCount: number | null | undefined, yearsInBusiness: number | null | undefined): number {
  if (typeof reviewCount !== "number" || typeof yearsInBusiness !== "number") return 0.5;
  const m = Math.min(1, reviewCount / MATURE_REVIEWS + yearsInBusiness / MATURE_YEARS);
  return Number.isFinite(m) ? m : 0.5;
}

/** The estimate, a multiple of 50; 0 for a category without a deal range, for the user to fill in. */
export function dealValue(b: Pick<BusinessRecord, "category" | "reviewCount" | "yearsInBusiness">): number {
  const deal = categoryById(b.category)?.deal;
  if (!deal) return 0;
  const raw = deal.min + (deal.max - deal.min) * maturity(b.reviewCount, b.yearsInBusiness);
  return Math.round(raw / ROUND_TO) * ROUND_TO;
}
