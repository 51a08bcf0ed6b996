// The mailbox state: which account is connected and how its last refresh
// went. The account part is remembered in browser storage so the page opens
// on the same mailbox; whether it is still connected is believed only when
// the desktop host is there to ask.

import { readJson, writeJson } from "../store/local-keys.ts";

export const MAILBOX_KEY = "brindlemoor:mailbox";

export type MailboxStatus = "sample" | "connected" | "syncing" | "error";

export interface MailboxState {
  connected: boolean;
  email: string;
  name: string;
  provider: string;
  status: MailboxStatus;
  desktop: boolean;
  /** The translated error of the last failed refresh; "" when it went well. */
  error: string;
  /** Milliseconds; 0 before the first successful refresh. */
  lastSync: number;
}

/** The state without an account: demonstration mail only. */
export function sampleMailbox(desktop: boolean): MailboxState {
  return { connected: false, email: "", name: "", provider: "", status: "sample", desktop, error: "", lastSync: 0 };
}

const str = (v: unknown) => (typeof v === "string" ? v : "");

/**
 * The state at start from what storage holds. Without the desktop host no
 * mailbox can be reached, so a stored account reads as none: sample mode
 * never shows an address it could not send from.
 */
export function restoreMailbox(stored: unknown, desktop: boolean): MailboxState {
  const s = typeof stored === "object" && stored !== null && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  if (!desktop || s.connected !== true || str(s.email).trim() === "") return sampleMailbox(desktop);
  return { ...sampleMailbox(desktop), connected: true, email: str(s.email), name: str(s.name), provider: str(s.provider), status: "connected" };
}

export function loadMailbox(storage: Storage | null, desktop: boolean): MailboxState {
  return restoreMailbox(readJson(storage, MAILBOX_KEY), desktop);
}

/** Remembers the account part; false when storage refused it. */
export function saveMailbox(storage: Storage | null, state: MailboxState): boolean {
  const { connected, email, name, provider } = state;
  return writeJson(storage, MAILBOX_KEY, { connected, email, name, provider });
}
