// The user's offers as the workspace keeps them, and every change to them.
// Stored offers may come from older versions, restored archives or a hand
// edit, so each is read defensively into a clean record once per list
// version. Changes are pure steps from one workspace version to the next,
// handed to the store's change function.

import { t } from "../i18n/i18n.ts";
import { newId } from "../lib/ids.ts";
import { cleanColour } from "../store/branding.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import { newOption, readOption } from "./options.ts";
import { GOALS, type Goal, type OfferRecord, type PaymentOption } from "./types.ts";

export const DEFAULT_OFFER_COLOUR = "#007aff";
export const MAX_OFFER_NAME = 80;
export const MAX_ICON = 8;
export const MAX_DESCRIPTION = 300;
export const MAX_INCLUDE = 160;
export const MAX_INCLUDES = 30;
export const MAX_OPTIONS = 8;
/** Bigger than any small-business price, small enough that sums stay exact. */
export const MAX_PRICE = 10_000_000;

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** One line of text: control characters out, white space collapsed, bounded. */
function line(value: unknown, max: number): string {
  if (typeof value !== "string") return "";
  return [...value.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, " ").replace(/\s+/g, " ").trim()].slice(0, max).join("");
}

function amount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(MAX_PRICE, Math.max(0, value)) : 0;
}

function goalsOf(value: unknown): Goal[] {
  const list = Array.isArray(value) ? value : [];
  return GOALS.map((g) => g.goal).filter((goal) => list.includes(goal));
}

function includesOf(value: unknown): string[] {
  const list = Array.isArray(value) ? value : [];
  return list.map((item) => line(item, MAX_INCLUDE)).filter((item) => item !== "").slice(0, MAX_INCLUDES);
}

/** Options as stored, each with an id that stays the same on every read (proposals point at it). */
function optionsOf(offerId: string, value: unknown): PaymentOption[] {
  const list = Array.isArray(value) ? value : [];
  const seen = new Set<string>();
  const out: PaymentOption[] = [];
  list.forEach((raw, i) => {
    const option = readOption(raw);
    if (!option) return;
    if (typeof record(raw)?.id !== "string" || record(raw)?.id === "" || seen.has(option.id)) option.id = `${offerId}_po${i}`;
    seen.add(option.id);
    out.push(option);
  });
  return out;
}

/** A stored offer as a clean record, or null when it has no id. */
export function readOffer(raw: unknown): OfferRecord | null {
  const r = record(raw);
  if (!r || typeof r.id !== "string" || r.id === "") return null;
  const offer: OfferRecord = {
    id: r.id,
    name: line(r.name, MAX_OFFER_NAME),
    icon: line(r.icon, MAX_ICON),
    description: line(r.description, MAX_DESCRIPTION),
    color: cleanColour(r.color) ?? DEFAULT_OFFER_COLOUR,
    includes: includesOf(r.includes),
    billing: r.billing === "monthly" ? "monthly" : "one_time",
    price: amount(r.price),
    paymentOptions: optionsOf(r.id, r.paymentOptions),
    goals: goalsOf(r.goals),
    uses: Math.trunc(amount(r.uses)),
    archived: r.archived === true,
    createdAt: typeof r.createdAt === "number" && Number.isFinite(r.createdAt) ? r.createdAt : 0,
    updatedAt: typeof r.updatedAt === "number" && Number.isFinite(r.updatedAt) ? r.updatedAt : 0,
  };
  const fee = amount(r.setupFee);
  if (fee > 0) offer.setupFee = fee;
  return offer;
}

const readLists = new WeakMap<readonly Row[], OfferRecord[]>();
const indexes = new WeakMap<readonly Row[], Map<string, OfferRecord>>();

/** The workspace's offers, newest first; read once per version of the list. */
export function offersOf(doc: Pick<WorkspaceDoc, "offers">): OfferRecord[] {
  const rows = Array.isArray(doc.offers) ? doc.offers : [];
  let list = readLists.get(rows);
  if (!list) {
    const seen = new Set<string>();
    list = [];
    for (const row of rows) {
      const offer = readOffer(row);
      if (offer && !seen.has(offer.id)) {
        seen.add(offer.id);
        list.push(offer);
      }
    }
    readLists.set(rows, list);
  }
  return list;
}

/** The offers by id, built once per version of the list. */
export function offersById(doc: Pick<WorkspaceDoc, "offers">): ReadonlyMap<string, OfferRecord> {
  const rows = Array.isArray(doc.offers) ? doc.offers : [];
  let index = indexes.get(rows);
  if (!index) {
    index = new Map(offersOf(doc).map((o) => [o.id, o]));
    indexes.set(rows, index);
  }
  return index;
}

export function offerById(doc: Pick<WorkspaceDoc, "offers">, id: string): OfferRecord | undefined {
  return offersById(doc).get(id);
}

/** What the new-offer form starts from. */
export function newOffer(now: number): OfferRecord {
  return {
    id: newId("of", now),
    name: t("New offer"),
    icon: "✨",
    description: "",
    color: DEFAULT_OFFER_COLOUR,
    includes: [],
    billing: "one_time",
    price: 1500,
    paymentOptions: [newOption("full", "one_time", newId("po", now)), newOption("installments", "one_time", newId("po", now))],
    goals: ["website"],
    uses: 0,
    archived: false,
    createdAt: now,
    updatedAt: now,
  };
}

/** Why an offer can't be saved, in the interface language; null when it can. */
export function offerProblem(offer: Pick<OfferRecord, "name" | "price" | "paymentOptions">): string | null {
  if (line(offer.name, MAX_OFFER_NAME) === "") return t("Give the offer a name.");
  if (!(typeof offer.price === "number" && Number.isFinite(offer.price) && offer.price > 0)) return t("Enter a price above zero.");
  if (offer.paymentOptions.length === 0) return t("Add at least one way to pay.");
  return null;
}

function withOffers(doc: WorkspaceDoc, rows: Row[]): WorkspaceDoc {
  return { ...doc, offers: rows };
}

function indexOf(doc: WorkspaceDoc, id: string): number {
  return doc.offers.findIndex((row) => record(row)?.id === id);
}

/** A record as stored: read back through the reader's rules, so nothing unclean reaches the workspace. */
function stored(offer: OfferRecord): Row {
  return readOffer(offer) as unknown as Row;
}

/**
 * Saves what the editor holds. A new offer goes first; an existing one
 * stays in its place and keeps its use count and creation time. A colour
 * that isn't "#rrggbb" never replaces the one before. Nothing changes when
 * the offer fails its checks.
 */
export function saveOffer(doc: WorkspaceDoc, draft: OfferRecord, now: number): WorkspaceDoc {
  if (offerProblem(draft) !== null) return doc;
  const at = indexOf(doc, draft.id);
  const before = at >= 0 ? readOffer(doc.offers[at]) : null;
  const colour = cleanColour(draft.color) ?? before?.color ?? DEFAULT_OFFER_COLOUR;
  const offer: OfferRecord = {
    ...draft,
    color: colour,
    paymentOptions: draft.paymentOptions.slice(0, MAX_OPTIONS),
    uses: before?.uses ?? 0,
    createdAt: before?.createdAt ?? now,
    updatedAt: now,
  };
  const rows = [...doc.offers];
  if (at >= 0) rows[at] = stored(offer);
  else rows.unshift(stored(offer));
  return withOffers(doc, rows);
}

/** A copy named "{0} (copy)" with new ids for itself and its options, never used, placed first. */
export function duplicateOffer(doc: WorkspaceDoc, id: string, now: number, copyId: string = newId("of", now)): WorkspaceDoc {
  const original = offerById(doc, id);
  if (!original || offerById(doc, copyId)) return doc;
  const copy: OfferRecord = {
    ...original,
    id: copyId,
    name: line(t("{0} (copy)", original.name), MAX_OFFER_NAME),
    paymentOptions: original.paymentOptions.map((o) => ({ ...o, id: newId("po", now) })),
    uses: 0,
    archived: false,
    createdAt: now,
    updatedAt: now,
  };
  return withOffers(doc, [stored(copy), ...doc.offers]);
}

function updateOffer(doc: WorkspaceDoc, id: string, change: (offer: OfferRecord) => OfferRecord | null): WorkspaceDoc {
  const at = indexOf(doc, id);
  const offer = at >= 0 ? readOffer(doc.offers[at]) : null;
  const next = offer && change(offer);
  if (!next) return doc;
  const rows = [...doc.offers];
  rows[at] = stored(next);
  return withOffers(doc, rows);
}

/** Hides an offer from the pickers (`archived` true) or brings it back. */
export function setArchived(doc: WorkspaceDoc, id: string, archived: boolean, now: number): WorkspaceDoc {
  return updateOffer(doc, id, (o) => (o.archived === archived ? null : { ...o, archived, updatedAt: now }));
}

/** One more use (or, with a negative step, one taken back); never below zero. */
export function addUse(doc: WorkspaceDoc, id: string, now: number, step = 1): WorkspaceDoc {
  return updateOffer(doc, id, (o) => ({ ...o, uses: Math.max(0, o.uses + step), updatedAt: now }));
}

/** Takes an offer out; `removed` and `index` let its undo put it back. */
export function removeOffer(doc: WorkspaceDoc, id: string): { doc: WorkspaceDoc; removed: Row | null; index: number } {
  const index = indexOf(doc, id);
  if (index < 0) return { doc, removed: null, index: -1 };
  return { doc: withOffers(doc, doc.offers.filter((_, i) => i !== index)), removed: doc.offers[index]!, index };
}

export function deleteOffer(doc: WorkspaceDoc, id: string): WorkspaceDoc {
  return removeOffer(doc, id).doc;
}

/** Puts a removed offer back at its index (clamped); nothing when an offer of that id is there again. */
export function putBackOffer(doc: WorkspaceDoc, row: Row, index: number): WorkspaceDoc {
  if (indexOf(doc, row.id) >= 0) return doc;
  const at = Math.max(0, Math.min(doc.offers.length, Math.trunc(index)));
  return withOffers(doc, [...doc.offers.slice(0, at), row, ...doc.offers.slice(at)]);
}

/** How many proposals point at an offer: deleting one they use would turn their prices into 0. */
export function proposalsUsing(doc: Pick<WorkspaceDoc, "proposals">, id: string): number {
  return (doc.proposals ?? []).filter((p) => record(p)?.offerId === id).length;
}
