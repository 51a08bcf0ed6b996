// The ways a client may pay for an offer: their kinds, the defaults a new one
// starts from and the limits every parameter is read within. Quotes read the
// parameters only through these functions, so a hand-edited or restored
// workspace can never price a plan below zero or split it into one payment.

import { translate, type Lang } from "../i18n/i18n.ts";
import { newId } from "../lib/ids.ts";
import type { Billing, PaymentKind, PaymentOption } from "./types.ts";

export const PAYMENT_KINDS: readonly PaymentKind[] = ["full", "installments", "deposit", "monthly"];

/** The bounds the editor's fields allow; quotes apply the lower ones (and the percentages' upper ones) again. */
export const OPTION_LIMITS = {
  discountPct: { min: 0, max: 100 },
  depositPct: { min: 10, max: 90 },
  count: { min: 2, max: 60 },
  months: { min: 0, max: 120 },
} as const;

/** A whole number from a stored value, or `fallback` when it is missing, zero or not a number. */
function wholeOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) && Math.trunc(value) !== 0 ? Math.trunc(value) : fallback;
}

function clamp(n: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, n));
}

/** The discount of a `full` option: 0–100, fractions kept. */
export function discountOf(option: PaymentOption): number {
  const d = option.discountPct;
  return typeof d === "number" && Number.isFinite(d) ? clamp(d, 0, 100) : 0;
}

/** The share paid before the work starts: 10–90, 50 when missing. */
export function depositOf(option: PaymentOption): number {
  const q = option.depositPct;
  return typeof q === "number" && Number.isFinite(q) && q !== 0 ? clamp(q, 10, 90) : 50;
}

/** How many instalments: at least 2, 3 when missing. */
export function countOf(option: PaymentOption): number {
  return Math.max(2, wholeOr(option.count, 3));
}

/** Months paid upfront by a monthly offer's `full` option: at least 1, 12 when missing. */
export function prepaidMonthsOf(option: PaymentOption): number {
  return Math.max(1, wholeOr(option.months, 12));
}

/** Months of a one-time offer's monthly plan: at least 2, 12 when missing. */
export function planMonthsOf(option: PaymentOption): number {
  return Math.max(2, wholeOr(option.months, 12));
}

/** A monthly offer's minimum term; 0 means cancel anytime. */
export function termOf(option: PaymentOption): number {
  return Math.max(0, wholeOr(option.months, 0));
}

/** The kind's name in the editor. */
export function optionKindLabel(kind: PaymentKind, billing: Billing, lang: Lang): string {
  switch (kind) {
    case "full":
      return billing === "monthly" ? translate(lang, "Prepay months") : translate(lang, "Pay in full");
    case "installments":
      return translate(lang, "Instalments");
    case "deposit":
      return translate(lang, "Deposit");
    case "monthly":
      return translate(lang, "Monthly plan");
  }
}

/** A new option of a kind with its defaults (a monthly offer's plan starts as cancel anytime). */
export function newOption(kind: PaymentKind, billing: Billing, id: string = newId("po")): PaymentOption {
  switch (kind) {
    case "full":
      return billing === "monthly" ? { id, kind, months: 12 } : { id, kind };
    case "installments":
      return { id, kind, count: 3 };
    case "deposit":
      return { id, kind, depositPct: 50 };
    case "monthly":
      return { id, kind, months: billing === "monthly" ? 0 : 12 };
  }
}

function isKind(value: unknown): value is PaymentKind {
  return typeof value === "string" && (PAYMENT_KINDS as readonly string[]).includes(value);
}

function finiteOr(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/**
 * A stored option as a record, or null when it names no kind we know.
 * Parameters are kept as stored (the quote applies the limits), except that
 * only numbers survive and only the kind's own parameters are kept.
 */
export function readOption(raw: unknown): PaymentOption | null {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (!isKind(r.kind)) return null;
  const option: PaymentOption = { id: typeof r.id === "string" && r.id ? r.id : newId("po"), kind: r.kind };
  const keys: Record<PaymentKind, readonly (keyof PaymentOption)[]> = {
    full: ["discountPct", "months"],
    installments: ["count"],
    deposit: ["depositPct"],
    monthly: ["months"],
  };
  for (const key of keys[r.kind]) {
    const value = finiteOr(r[key]);
    if (value !== undefined) (option as unknown as Record<string, number>)[key] = value;
  }
  return option;
}

/** A parameter as the editor stores it: a whole number within the field's bounds (the discount may keep two decimals). */
export function limitParam(key: keyof typeof OPTION_LIMITS, value: number): number {
  const { min, max } = OPTION_LIMITS[key];
  if (!Number.isFinite(value)) return min;
  const n = key === "discountPct" ? Math.round(value * 100) / 100 : Math.round(value);
  return clamp(n, min, max);
}
