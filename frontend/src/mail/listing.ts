// A message of a listed server folder as the interface keeps it: its id,
// its thread, the business it concerns and, for inbox mail, what the reply
// wants. Threads are made from the subject without reply and forward
// prefixes and the other party's address, since servers thread differently.

import type { MailAddress, MailAttachmentInfo, MailHeader } from "../bridge/contract.ts";
import { t } from "../i18n/i18n.ts";
import { analyzeMail } from "./intent.ts";
import type { MailAttachment, MailMessage, MailRole } from "./records.ts";

/** Reply and forward prefixes of the languages we meet: "Re:", "Fwd:", "TR:", "AW:", "WG:", "R:", "RV:", "ENC:". */
const PREFIXES = /^(?:\s*(?:re|fwd?|tr|aw|wg|r|rv|enc)\s*:\s*)+/i;

export interface CachedBody {
  text: string;
  attachments: readonly MailAttachment[];
}

const lower = (email: unknown) => (typeof email === "string" ? email.trim().toLowerCase() : "");

/** The host of a website as the businesses are matched on: no scheme, no "www.", nothing after the first "/". */
export function websiteHost(website: unknown): string {
  if (typeof website !== "string") return "";
  return website.trim().toLowerCase().replace(/^[a-z][a-z0-9+.-]*:\/\//, "").replace(/^www\./, "").split("/")[0]!;
}

/** Business ids by website host; the first business of a host wins. */
export function businessHostIndex(businesses: Iterable<{ id: string; website?: unknown }>): Map<string, string> {
  const index = new Map<string, string>();
  for (const b of businesses) {
    const host = websiteHost(b.website);
    if (host && !index.has(host)) index.set(host, b.id);
  }
  return index;
}

/** The other party: the first recipient of sent mail, the sender of anything else. */
function counterpart(h: MailHeader, role: MailRole): MailAddress | undefined {
  return role === "sent" ? h.to?.[0] : h.from;
}

export function threadIdOf(subject: string, counterpartEmail: string): string {
  return `t:${subject.replace(PREFIXES, "").trim().toLowerCase()}|${lower(counterpartEmail)}`;
}

function businessOf(h: MailHeader, role: MailRole, hosts: ReadonlyMap<string, string>): string | undefined {
  const addresses = role === "sent" ? [...(h.to ?? []), ...(h.cc ?? [])] : [h.from, ...(h.replyTo ?? [])];
  for (const a of addresses) {
    const email = lower(a?.email);
    const id = hosts.get(email.slice(email.lastIndexOf("@") + 1));
    if (email.includes("@") && id) return id;
  }
  return undefined;
}

/** The attachments a body lists for the user: inline images are part of the message. */
export function attachmentsOf(messageId: string, infos: readonly MailAttachmentInfo[]): MailAttachment[] {
  return infos
    .filter((a) => !a.inline)
    .map((a) => ({ id: `${messageId}:${a.index}`, index: a.index, name: a.name || t("Attachment"), size: a.size, type: a.type }));
}

export function mapListedMessage(h: MailHeader, role: MailRole, hosts: ReadonlyMap<string, string>, cached?: CachedBody): MailMessage {
  const id = `${role}:${h.uid}`;
  const subject = h.subject?.trim() ? h.subject : t("(no subject)");
  const attachments = cached ? [...cached.attachments] : (h.hasAttachments ? [{ id: `${id}:0`, index: 0, name: t("Attachment"), size: 0, type: "" }] : []);
  const message: MailMessage = {
    id,
    threadId: threadIdOf(h.subject ?? "", counterpart(h, role)?.email ?? ""),
    folder: role,
    messageId: h.messageId,
    ...(h.inReplyTo ? { inReplyTo: h.inReplyTo } : {}),
    references: h.references ?? [],
    from: h.from,
    to: h.to ?? [],
    cc: h.cc ?? [],
    subject,
    text: cached?.text ?? h.snippet,
    snippet: h.snippet,
    at: h.date,
    read: h.seen,
    starred: h.flagged,
    attachments,
    uid: h.uid,
  };
  const businessId = businessOf(h, role, hosts);
  if (businessId) message.businessId = businessId;
  if (role === "inbox") message.ai = analyzeMail(h.subject ?? "", h.snippet ?? "");
  return message;
}
