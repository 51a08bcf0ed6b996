// The user's mail preferences, kept in browser storage. Stored keys override
// the defaults one by one; a stored value of the wrong kind counts as absent,
// so a hand-edited or older entry never breaks the composer.

import { readJson, writeJson } from "../store/local-keys.ts";
import { escapeHtml } from "./html.ts";
import { MAX_DAILY_LIMIT } from "./records.ts";

export const MAIL_PREFS_KEY = "brindlemoor:mailPrefs";
export const DEFAULT_DAILY_LIMIT = 50;

export interface MailPrefs {
  senderName: string;
  signatureHtml: string;
  autoSignature: boolean;
  dailyLimit: number;
  unsubscribeFooter: boolean;
  /** The sender's business name and postal address, shown in the footer. */
  footerText: string;
  /** Lower-cased addresses that must never be emailed. */
  suppressed: string[];
  sampleReplies: boolean;
  /** Lower-cased senders whose remote images are shown. */
  imagesFrom: string[];
}

/** Who the defaults are made for. */
export interface PrefsOwner {
  memberName: string;
  memberTitle: string;
  /** The branding's agency name, else the workspace name. */
  agencyName: string;
}

/**
 * The street addresses demonstration workspaces fill the footer with: a
 * footer still holding one would pass the postal-address rule with an
 * address that isn't the sender's.
 */
export const DEMO_STREET_ADDRESSES = ["123 Example Street", "123, rue Exemple", "Calle Ejemplo 123", "Via Esempio 123"] as const;

export function defaultMailPrefs(owner: PrefsOwner): MailPrefs {
  const name = owner.memberName.trim();
  const title = owner.memberTitle.trim();
  const agency = owner.agencyName.trim();
  return {
    senderName: name || agency,
    signatureHtml: `<p>${escapeHtml(name)}<br>${title ? `${escapeHtml(title)} · ` : ""}${escapeHtml(agency)}</p>`,
    autoSignature: true,
    dailyLimit: DEFAULT_DAILY_LIMIT,
    unsubscribeFooter: true,
    footerText: "",
    suppressed: [],
    sampleReplies: true,
    imagesFrom: [],
  };
}

/** The daily limit as the guards use it: a whole number from 1 to the engine's 200. */
export function dailyLimitOf(value: unknown): number {
  const n = typeof value === "number" && Number.isFinite(value) ? Math.floor(value) : DEFAULT_DAILY_LIMIT;
  return Math.min(MAX_DAILY_LIMIT, Math.max(1, n));
}

function addressList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const out = value.filter((v): v is string => typeof v === "string").map((v) => v.trim().toLowerCase()).filter(Boolean);
  return [...new Set(out)];
}

function withoutDemoAddress(footer: string): string {
  const lower = footer.toLowerCase();
  return DEMO_STREET_ADDRESSES.some((a) => lower.includes(a.toLowerCase())) ? "" : footer;
}

/** The preferences from what storage holds, over the owner's defaults. */
export function readMailPrefs(stored: unknown, owner: PrefsOwner): MailPrefs {
  const prefs = defaultMailPrefs(owner);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return prefs;
  const s = stored as Record<string, unknown>;
  for (const key of ["senderName", "signatureHtml", "footerText"] as const) if (typeof s[key] === "string") prefs[key] = s[key];
  for (const key of ["autoSignature", "unsubscribeFooter", "sampleReplies"] as const) if (typeof s[key] === "boolean") prefs[key] = s[key];
  if (s.dailyLimit !== undefined) prefs.dailyLimit = dailyLimitOf(s.dailyLimit);
  prefs.footerText = withoutDemoAddress(prefs.footerText);
  prefs.suppressed = addressList(s.suppressed);
  prefs.imagesFrom = addressList(s.imagesFrom);
  return prefs;
}

export function loadMailPrefs(storage: Storage | null, owner: PrefsOwner): MailPrefs {
  return readMailPrefs(readJson(storage, MAIL_PREFS_KEY), owner);
}

export function saveMailPrefs(storage: Storage | null, prefs: MailPrefs): boolean {
  return writeJson(storage, MAIL_PREFS_KEY, prefs);
}
