// The mail records the interface keeps: one message as a folder list or the
// workspace's demonstration mail holds it, its attachments and reply intent,
// the labels demonstration mail starts with, and the limits every page and
// guard shares.

import type { MailAddress } from "../bridge/contract.ts";

/** Recipients of one message, To, Cc and Bcc together, duplicates counted once: the engine's own limit. */
export const MAX_RECIPIENTS = 50;
/** Recipients a day: the engine refuses more whatever the user's own limit says. */
export const MAX_DAILY_LIMIT = 200;
/** The attribute that marks the unsubscribe footer; the engine refuses HTML without it. */
export const COMPLIANCE_FOOTER_MARKER = 'data-brindlemoor-compliance="footer"';
/** Where the sender's postal address is entered; the composer links here from the footer error. */
export const SENDER_ADDRESS_HREF = "/settings/email?field=address";

/** The folder roles the engine knows, in the order pages list them. */
export const MAIL_ROLES = ["inbox", "sent", "drafts", "archive", "junk", "trash"] as const;
export type MailRole = (typeof MAIL_ROLES)[number];
/** Scheduled mail lives only in the workspace. */
export type MailFolder = MailRole | "scheduled";

export function isMailRole(value: unknown): value is MailRole {
  return typeof value === "string" && (MAIL_ROLES as readonly string[]).includes(value);
}

export interface MailAttachment {
  /** The message id, ":" and the index. */
  id: string;
  index: number;
  name: string;
  size: number;
  type: string;
  /** Base64, only while the message waits to be sent. */
  data?: string;
}

export type MailIntent = "unsubscribe" | "not_now" | "interested" | "question" | "other";

export interface MailInsight {
  summary: string;
  intent: MailIntent;
  important: boolean;
}

/**
 * "sending" marks a scheduled message handed to the engine and not yet
 * recorded as sent: found at start-up, it may or may not have left.
 */
export type MailStatusWord = "sent" | "scheduled" | "draft" | "failed" | "sending";

export interface MailMessage {
  /** Server mail: the role, ":" and the UID. */
  id: string;
  threadId: string;
  folder: MailFolder;
  messageId?: string;
  inReplyTo?: string;
  references?: string[];
  from: MailAddress;
  to: MailAddress[];
  cc?: MailAddress[];
  bcc?: MailAddress[];
  subject: string;
  html?: string;
  text?: string;
  snippet?: string;
  at: number;
  read: boolean;
  starred: boolean;
  labels?: string[];
  attachments?: MailAttachment[];
  status?: MailStatusWord;
  scheduledFor?: number;
  error?: string;
  uid?: number;
  sample?: boolean;
  businessId?: string;
  clientId?: string;
  offerId?: string;
  templateId?: string;
  ai?: MailInsight;
  aiWritten?: boolean;
  /** Set by the composer: outreach or not, whatever the business link says. */
  marketing?: boolean;
}

export interface MailLabel {
  id: string;
  /** English; shown through the catalogue. */
  name: string;
}

/** The labels a workspace's demonstration mail starts with. */
export const DEFAULT_MAIL_LABELS: readonly MailLabel[] = [
  { id: "lb_interested", name: "Interested" },
  { id: "lb_proposal", name: "Proposal" },
  { id: "lb_followup", name: "Follow up" },
  { id: "lb_client", name: "Client" },
];

/** Every address a message goes to, To then Cc then Bcc, blanks left out. */
export function recipientsOf(m: Pick<MailMessage, "to" | "cc" | "bcc">): string[] {
  return [...(m.to ?? []), ...(m.cc ?? []), ...(m.bcc ?? [])]
    .map((a) => (typeof a?.email === "string" ? a.email.trim() : ""))
    .filter((e) => e !== "");
}

/** The distinct recipients, lower-cased: what the limits count. */
export function distinctRecipients(m: Pick<MailMessage, "to" | "cc" | "bcc">): string[] {
  return [...new Set(recipientsOf(m).map((e) => e.toLowerCase()))];
}
