// What an offer costs the client in each way they may pay, and the money
// figures proposals add up to. Amounts stay unrounded here (5389.2 is a real
// total) and are rounded only when `money()` writes them, so sums of many
// proposals don't collect rounding errors.

import { localeFor, translate, type Lang } from "../i18n/i18n.ts";
import { money } from "../lib/money.ts";
import { countOf, depositOf, discountOf, planMonthsOf, prepaidMonthsOf, termOf } from "./options.ts";
import type { OfferRecord, PaymentOption, ProposalRecord, ProposalStatus, Quote } from "./types.ts";

type Priced = Pick<OfferRecord, "billing" | "price" | "setupFee">;

function priceOf(offer: Priced): number {
  return typeof offer.price === "number" && Number.isFinite(offer.price) ? Math.max(0, offer.price) : 0;
}

function setupOf(offer: Priced): number {
  const f = offer.setupFee;
  return typeof f === "number" && Number.isFinite(f) ? Math.max(0, f) : 0;
}

/** The figures of a quote, without its words. */
interface Figures {
  total: number;
  upfront?: number;
  perPayment?: number;
  payments?: number;
}

function figuresOf(offer: Priced, option: PaymentOption): Figures {
  const p = priceOf(offer);
  const f = setupOf(offer);
  if (offer.billing === "monthly") {
    if (option.kind === "full") {
      const total = p * prepaidMonthsOf(option) * (1 - discountOf(option) / 100) + f;
      return { total, upfront: total };
    }
    const m = termOf(option);
    return m === 0 ? { total: p + f, perPayment: p } : { total: p * m + f, perPayment: p, payments: m };
  }
  switch (option.kind) {
    case "installments":
    case "monthly": {
      const k = option.kind === "installments" ? countOf(option) : planMonthsOf(option);
      const each = Math.ceil(p / k);
      return { total: each * k, perPayment: each, payments: k };
    }
    case "deposit":
      return { total: p, upfront: Math.round((p * depositOf(option)) / 100), payments: 2 };
    default: {
      const total = p * (1 - discountOf(option) / 100);
      return { total, upfront: total, payments: 1 };
    }
  }
}

/** A percentage as the language writes it ("12.5" or "12,5"). */
function pct(n: number, lang: Lang): string {
  return new Intl.NumberFormat(localeFor(lang), { maximumFractionDigits: 2 }).format(n);
}

interface Words {
  lang: Lang;
  cash: (amount: number) => string;
  setup: number;
}

/** A sentence with the setup fee after it, when there is one. */
function withSetup(sentence: string, w: Words): string {
  return w.setup > 0 ? translate(w.lang, "{0}, plus a one-time {1} setup", [sentence, w.cash(w.setup)]) : sentence;
}

function monthlyWords(option: PaymentOption, fig: Figures, p: number, w: Words): Omit<Quote, "option" | "total"> {
  const { lang, cash } = w;
  if (option.kind === "full") {
    const n = prepaidMonthsOf(option);
    const d = discountOf(option);
    const paid = cash(fig.total - w.setup);
    return {
      label: translate(lang, "Pay {0} months upfront", [n]),
      short: cash(fig.total),
      sentence: d > 0
        ? translate(lang, "{0} for {1} months paid upfront ({2}% off)", [paid, n, pct(d, lang)])
        : translate(lang, "{0} for {1} months paid upfront", [paid, n]),
    };
  }
  const m = termOf(option);
  return {
    label: m === 0 ? translate(lang, "Month to month") : translate(lang, "{0}-month plan", [m]),
    short: translate(lang, "{0}/mo", [cash(p)]),
    sentence: withSetup(
      m === 0 ? translate(lang, "{0} a month, cancel anytime", [cash(p)]) : translate(lang, "{0} a month with a {1}-month minimum", [cash(p), m]),
      w,
    ),
  };
}

function oneTimeWords(option: PaymentOption, fig: Figures, p: number, w: Words): Omit<Quote, "option" | "total"> {
  const { lang, cash } = w;
  const each = fig.perPayment ?? 0;
  const k = fig.payments ?? 1;
  switch (option.kind) {
    case "installments":
      return {
        label: translate(lang, k === 1 ? "{0} payment" : "{0} payments", [k]),
        short: translate(lang, "{0} × {1}", [k, cash(each)]),
        sentence: translate(lang, k === 1 ? "{1} a month for {0} month, interest-free" : "{1} a month for {0} months, interest-free", [k, cash(each)]),
      };
    case "deposit": {
      const now = fig.upfront ?? 0;
      return {
        label: translate(lang, "{0}% deposit", [depositOf(option)]),
        short: translate(lang, "{0} now · {1} at launch", [cash(now), cash(p - now)]),
        sentence: translate(lang, "{0} to start, then {1} when it goes live", [cash(now), cash(p - now)]),
      };
    }
    case "monthly":
      return {
        label: translate(lang, "{0}-month plan", [k]),
        short: translate(lang, "{0}/mo", [cash(each)]),
        sentence: translate(lang, "{0} a month for {1} months", [cash(each), k]),
      };
    default: {
      const d = discountOf(option);
      return {
        label: d > 0 ? translate(lang, "Pay in full · {0}% off", [pct(d, lang)]) : translate(lang, "Pay in full"),
        short: cash(fig.total),
        sentence: d > 0
          ? translate(lang, "{0} paid upfront ({1}% off)", [cash(fig.total), pct(d, lang)])
          : translate(lang, "{0} paid upfront", [cash(fig.total)]),
      };
    }
  }
}

/**
 * What one payment option comes to, in words of `lang` and amounts in
 * `currency`. One-time offers leave their setup fee out: it is shown apart.
 */
export function quoteOf(offer: OfferRecord, option: PaymentOption, lang: Lang, currency: string): Quote {
  const fig = figuresOf(offer, option);
  const p = priceOf(offer);
  const w: Words = { lang, cash: (amount) => money(amount, currency, lang), setup: setupOf(offer) };
  const words = offer.billing === "monthly" ? monthlyWords(option, fig, p, w) : oneTimeWords(option, fig, p, w);
  const quote: Quote = { option, ...words, total: fig.total };
  if (fig.upfront !== undefined) quote.upfront = fig.upfront;
  if (fig.perPayment !== undefined) quote.perPayment = fig.perPayment;
  if (fig.payments !== undefined) quote.payments = fig.payments;
  return quote;
}

/** The quotes of every payment option, in the offer's order. */
export function quotesOf(offer: OfferRecord, lang: Lang, currency: string): Quote[] {
  return offer.paymentOptions.map((option) => quoteOf(offer, option, lang, currency));
}

/**
 * The smallest amount paid at a time among the options paid in equal
 * instalments (instalments and monthly plans), or null when the offer has
 * none. Only figures are compared, so the language and currency a caller
 * may pass along change nothing.
 */
export function lowestPayment(offer: OfferRecord, _lang?: Lang, _currency?: string): number | null {
  let lowest: number | null = null;
  for (const option of offer.paymentOptions) {
    const each = figuresOf(offer, option).perPayment;
    if (each !== undefined && (lowest === null || each < lowest)) lowest = each;
  }
  return lowest;
}

/** The offer's price as cards and pickers show it: "$1,500", or "$300/mo" for a monthly offer. */
export function priceText(offer: Priced, lang: Lang, currency: string): string {
  const amount = money(priceOf(offer), currency, lang);
  return offer.billing === "monthly" ? translate(lang, "{0}/mo", [amount]) : amount;
}

export interface ProposalMoney {
  /** Recurring, per month. */
  monthly: number;
  oneTime: number;
}

/** The chosen option of a proposal: its own when the offer still has it, else the offer's first. */
export function chosenOption(proposal: Pick<ProposalRecord, "optionId"> | null, offer: OfferRecord): PaymentOption | undefined {
  return offer.paymentOptions.find((o) => o.id === proposal?.optionId) ?? offer.paymentOptions[0];
}

/** What a proposal brings in: per month and once. Nothing without its offer. */
export function proposalMoney(proposal: Pick<ProposalRecord, "optionId"> | null, offer: OfferRecord | undefined): ProposalMoney {
  const option = offer && chosenOption(proposal, offer);
  if (!offer || !option) return { monthly: 0, oneTime: 0 };
  const f = setupOf(offer);
  if (offer.billing === "monthly") {
    if (option.kind === "full") return { monthly: (figuresOf(offer, option).total - f) / prepaidMonthsOf(option), oneTime: f };
    return { monthly: priceOf(offer), oneTime: f };
  }
  return { monthly: 0, oneTime: figuresOf(offer, option).total };
}

const OPEN: ReadonlySet<ProposalStatus> = new Set(["draft", "sent", "viewed"]);

export function isOpen(status: ProposalStatus): boolean {
  return OPEN.has(status);
}

export interface MoneyCount extends ProposalMoney {
  count: number;
}

export interface MonthStats {
  /** Local midnight of the month's first day. */
  monthStart: number;
  open: MoneyCount;
  /** Accepted with a decision on or after `monthStart`. */
  acceptedThisMonth: MoneyCount;
  /** All time. */
  accepted: number;
  decided: number;
  /** Accepted ÷ decided, all time; null when nothing was decided. */
  winRate: number | null;
}

type Counted = Pick<ProposalRecord, "status" | "offerId" | "optionId" | "decidedAt">;
type OfferLookup = ReadonlyMap<string, OfferRecord> | Readonly<Record<string, OfferRecord>>;

function lookup(offers: OfferLookup, id: string): OfferRecord | undefined {
  if (offers instanceof Map) return offers.get(id);
  const table = offers as Readonly<Record<string, OfferRecord>>;
  return Object.prototype.hasOwnProperty.call(table, id) ? table[id] : undefined;
}

function add(into: MoneyCount, m: ProposalMoney): void {
  into.count += 1;
  into.monthly += m.monthly;
  into.oneTime += m.oneTime;
}

/** The proposal figures for the local month `at` falls in. */
export function monthStats(proposals: readonly Counted[], offersById: OfferLookup, at: number): MonthStats {
  const day = new Date(at);
  const monthStart = new Date(day.getFullYear(), day.getMonth(), 1).getTime();
  const stats: MonthStats = {
    monthStart,
    open: { count: 0, monthly: 0, oneTime: 0 },
    acceptedThisMonth: { count: 0, monthly: 0, oneTime: 0 },
    accepted: 0,
    decided: 0,
    winRate: null,
  };
  for (const p of proposals) {
    if (isOpen(p.status)) {
      add(stats.open, proposalMoney(p, lookup(offersById, p.offerId)));
      continue;
    }
    stats.decided += 1;
    if (p.status !== "accepted") continue;
    stats.accepted += 1;
    if (typeof p.decidedAt === "number" && p.decidedAt >= monthStart) add(stats.acceptedThisMonth, proposalMoney(p, lookup(offersById, p.offerId)));
  }
  stats.winRate = stats.decided === 0 ? null : stats.accepted / stats.decided;
  return stats;
}

export interface TimelineStep {
  when: string;
  what: string;
}

/** The three steps from yes to done, for a service or for a project. */
export function timeline(offer: Pick<OfferRecord, "billing">, lang: Lang): TimelineStep[] {
  const steps: ReadonlyArray<readonly [string, string]> = offer.billing === "monthly"
    ? [
        ["Week 1", "Kickoff call, access to your accounts and a baseline report."],
        ["Weeks 2–4", "Set-up and the first improvements go live."],
        ["Every month", "The work continues and you get a short, plain-words report."],
      ]
    : [
        ["Week 1", "Kickoff call and access to what we need."],
        ["Weeks 2–3", "We build it and you review it with us."],
        ["Week 4", "Launch, then a check-in two weeks later."],
      ];
  return steps.map(([when, what]) => ({ when: translate(lang, when), what: translate(lang, what) }));
}
