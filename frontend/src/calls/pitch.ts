// Which of the user's offers to pitch on a call, and how to say its price:
// the offer that fits the business's biggest gap most narrowly, then the
// cheapest of those.

import { lang as uiLang, t, type Lang } from "../i18n/i18n.ts";
import { lowestPayment, priceText, quoteOf, quotesOf } from "../offers/quotes.ts";
import type { Goal, OfferRecord } from "../offers/types.ts";

const GOAL_OF: Readonly<Record<string, Goal>> = {
  website: "website", reachable: "website", https: "website", mobile: "website", freshness: "website", speed: "website",
  stack: "website", conversion: "website", email: "website", access: "website", audit: "website",
  booking: "booking",
  meta: "seo", hours: "seo", phone: "seo", address: "seo", analytics: "seo",
  social: "social",
  reviews: "reviews", rating: "reviews",
};

/** The goal an offer should serve for a gap (a signal id, else its group). */
export function goalFor(gap: string): Goal {
  return Object.prototype.hasOwnProperty.call(GOAL_OF, gap) ? GOAL_OF[gap]! : "website";
}

function usable(o: unknown): o is OfferRecord {
  const r = o as Partial<OfferRecord> | null;
  return typeof r === "object" && r !== null && typeof r.id === "string" && r.archived !== true;
}

function goalsOf(o: OfferRecord): readonly unknown[] {
  return Array.isArray(o.goals) ? o.goals : [];
}

function price(o: OfferRecord): number {
  return typeof o.price === "number" && Number.isFinite(o.price) ? o.price : 0;
}

/**
 * The offer to pitch: among the offers not archived that serve the goal,
 * the one with the fewest goals, then the lowest price as stored; else the
 * first offer not archived; else none.
 */
export function offerFor(offers: readonly unknown[], goal: Goal): OfferRecord | null {
  const open = offers.filter(usable);
  const fitting = open.filter((o) => goalsOf(o).includes(goal));
  fitting.sort((a, b) => goalsOf(a).length - goalsOf(b).length || price(a) - price(b));
  return fitting[0] ?? open[0] ?? null;
}

export interface PriceWords {
  /** The answer to "What does it cost?". */
  answer: string;
  terms: string | null;
}

function capitalised(sentence: string): string {
  return sentence ? `${sentence.charAt(0).toUpperCase()}${sentence.slice(1)}.` : "";
}

/** How to answer the price question, and the terms to offer, from the offer's quotes. */
export function priceWords(offer: OfferRecord, currency: string, language: Lang = uiLang.value): PriceWords {
  const name = offer.name;
  const shown = priceText(offer, language, currency);
  const options = Array.isArray(offer.paymentOptions) ? offer.paymentOptions : [];
  if (offer.billing === "monthly") {
    const first = options[0] ? quoteOf(offer, options[0], language, currency).sentence : "";
    return { answer: t("{0} is {1}.", name, first || shown), terms: first ? capitalised(first) : null };
  }
  const lowest = lowestPayment(offer);
  const cheapest = lowest === null ? undefined : quotesOf(offer, language, currency).find((q) => q.perPayment === lowest);
  if (!cheapest) return { answer: t("{0} is {1}.", name, shown), terms: null };
  return { answer: t("{0} is {1}, or {2}.", name, shown, cheapest.sentence), terms: t("Or {0}.", cheapest.sentence) };
}
