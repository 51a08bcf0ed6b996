// The checks every outgoing message passes before it reaches the engine.
// Each answers the first problem as the text to show, or null. The engine
// repeats the hard limits; these add the user's own: the opt-out list, the
// postal address outreach needs, and their daily limit.

import { t } from "../i18n/i18n.ts";
import { dailyLimitOf } from "./prefs.ts";
import { distinctRecipients, MAX_DAILY_LIMIT, MAX_RECIPIENTS, recipientsOf, type MailMessage } from "./records.ts";

/** The longest address the engine accepts; longer text is refused before the expression, which backtracks on it. */
const MAX_ADDRESS = 254;
const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
/** A message scheduled this far ahead doesn't count against today. */
export const SCHEDULE_SLACK_MS = 30_000;

/** Names reserved for examples and tests: nothing there can receive mail. */
const RESERVED_DOMAINS = ["example.com", "example.net", "example.org", "example", "test", "invalid", "localhost"];

export type GuardedMessage = Pick<MailMessage, "to" | "cc" | "bcc" | "status" | "scheduledFor">;

export function isValidAddress(address: string): boolean {
  return address.length <= MAX_ADDRESS && ADDRESS.test(address);
}

/** A reserved domain, or, in the demonstration workspace, a member's own address. */
export function isDemoAddress(address: string, demoWorkspace: boolean, memberEmails: readonly string[]): boolean {
  const email = address.trim().toLowerCase();
  const domain = email.slice(email.lastIndexOf("@") + 1).replace(/\.$/, "");
  if (RESERVED_DOMAINS.some((r) => domain === r || domain.endsWith(`.${r}`))) return true;
  return demoWorkspace && memberEmails.some((m) => m.trim().toLowerCase() === email);
}

export function checkRecipients(message: GuardedMessage, suppressed: readonly string[]): string | null {
  const to = recipientsOf({ to: message.to ?? [] });
  if (to.length === 0) return t("Add at least one recipient.");
  const all = recipientsOf(message);
  const invalid = all.find((a) => !isValidAddress(a));
  if (invalid !== undefined) return t("“{0}” isn’t a valid email address.", invalid);
  const optedOut = new Set(suppressed.map((s) => s.trim().toLowerCase()));
  const blocked = all.find((a) => optedOut.has(a.toLowerCase()));
  if (blocked !== undefined) return t("{0} unsubscribed — they can’t be emailed again.", blocked);
  if (distinctRecipients(message).length > MAX_RECIPIENTS) {
    return t("An email can go to at most {0} recipients (To, Cc and Bcc together). Split it into smaller sends.", MAX_RECIPIENTS);
  }
  return null;
}

export interface SendContext {
  connected: boolean;
  /** Outreach: the message is marketing, or linked to a business and not to a client. */
  outreach: boolean;
  suppressed: readonly string[];
  footerText: string;
  dailyLimit: unknown;
  /** Recipients already sent to today (see `sentToday`). */
  sentToday: number;
  demoWorkspace: boolean;
  memberEmails: readonly string[];
  now: number;
}

function dailyLimitProblem(message: GuardedMessage, ctx: SendContext): string | null {
  const scheduled = typeof message.scheduledFor === "number" && message.scheduledFor > ctx.now + SCHEDULE_SLACK_MS;
  if (scheduled) return null;
  const limit = dailyLimitOf(ctx.dailyLimit);
  if (ctx.sentToday >= limit) {
    return limit === MAX_DAILY_LIMIT
      ? t("You’ve reached the daily limit of {0} recipients. Schedule this one for tomorrow.", limit)
      : t("You’ve reached your daily limit of {0} recipients. Schedule this one for tomorrow, or raise the limit in Settings → Email.", limit);
  }
  const count = distinctRecipients(message).length;
  if (ctx.sentToday + count > limit) {
    return t("This email goes to {1} people, but your daily limit leaves room for {0} more today. Remove some recipients or schedule it for tomorrow.", limit - ctx.sentToday, count);
  }
  return null;
}

export function checkSend(message: GuardedMessage, ctx: SendContext): string | null {
  const recipients = checkRecipients(message, ctx.suppressed);
  if (recipients) return recipients;
  if (ctx.connected) {
    const demo = recipientsOf(message).find((a) => isDemoAddress(a, ctx.demoWorkspace, ctx.memberEmails));
    if (demo !== undefined) return t("{0} is a demo address and can’t receive email. Use the business’s real address.", demo);
    if (ctx.outreach && message.status !== "draft" && !/\d/.test(ctx.footerText)) {
      return t("Add your business’s postal address in Settings → Email before sending. Anti-spam law (CASL) requires it in every outreach email.");
    }
  }
  return dailyLimitProblem(message, ctx);
}
