// Today's recipients, against the user's own daily limit. The sent list
// holds one window of the server's Sent folder and loses messages moved out
// of it, so it can undercount; a small counter of our own successful sends,
// per account and local day, is kept beside it and the larger figure wins.

import { localDay } from "../lib/day.ts";
import { readJson, writeJson } from "../store/local-keys.ts";
import { distinctRecipients, type MailMessage } from "./records.ts";

export const SEND_COUNT_KEY = "brindlemoor:mailSendCount";

/** Local midnight of the day `now` falls on. */
export function localMidnight(now: number): number {
  const d = new Date(now);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

function isSent(m: MailMessage): boolean {
  return m.status !== "failed" && (m.status === "sent" || (m.status === undefined && m.folder === "sent"));
}

/**
 * Recipients of the messages sent since local midnight, each message's
 * distinct addresses counted once. A message both recorded by us and listed
 * from the server (same Message-ID) counts once.
 */
export function sentTodayFromList(messages: readonly MailMessage[], now: number): number {
  const since = localMidnight(now);
  const seen = new Set<string>();
  let count = 0;
  for (const m of messages) {
    if (!isSent(m) || !(m.at >= since)) continue;
    if (m.messageId) {
      if (seen.has(m.messageId)) continue;
      seen.add(m.messageId);
    }
    count += distinctRecipients(m).length;
  }
  return count;
}

type Counts = Record<string, { day: string; count: number }>;

function readCounts(storage: Storage | null): Counts {
  const value = readJson(storage, SEND_COUNT_KEY);
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Counts) : {};
}

const accountKey = (account: string) => account.trim().toLowerCase();

/** Our own count of today's recipients for the account ("" in sample mode). */
export function localSentToday(storage: Storage | null, account: string, now: number): number {
  const entry = readCounts(storage)[accountKey(account)];
  const count = entry && entry.day === localDay(now) ? entry.count : 0;
  return typeof count === "number" && Number.isFinite(count) && count > 0 ? Math.floor(count) : 0;
}

/** Adds a successful send's recipients to today's count; older days are dropped. False when storage refused it. */
export function recordSent(storage: Storage | null, account: string, recipients: number, now: number): boolean {
  const day = localDay(now);
  const next: Counts = {};
  for (const [key, entry] of Object.entries(readCounts(storage))) if (entry?.day === day) next[key] = entry;
  const key = accountKey(account);
  next[key] = { day, count: localSentToday(storage, account, now) + Math.max(0, recipients) };
  return writeJson(storage, SEND_COUNT_KEY, next);
}

/** Today's count as the guards and the composer use it: the larger of the list and our own counter. */
export function sentToday(messages: readonly MailMessage[], local: number, now: number): number {
  return Math.max(sentTodayFromList(messages, now), local);
}
