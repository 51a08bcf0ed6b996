// Drafts, scheduled mail and the opt-out list: what the workspace and the
// preferences keep between sessions.
//
// A scheduled message is sent at most once. It leaves the due list before
// the first wait and is saved as "sending" before the engine sees it, so an
// overlapping tick skips it, and one still "sending" when the program starts
// (it closed mid-send) becomes a failed draft for the user to check rather
// than a second copy in someone's inbox.

import { lang, t, translate } from "../i18n/i18n.ts";
import { newId } from "../lib/ids.ts";
import type { Notice } from "../store/document.ts";
import { withNotice } from "../store/notices.ts";
import { mailErrorText } from "./errors.ts";
import { SENDER_ADDRESS_HREF, type MailMessage } from "./records.ts";
import { sendMail, type OutgoingMail } from "./send.ts";
import type { MailService } from "./service.ts";
import { findWorkspaceMessage, patchMessage, withMessage, withoutMessage, workspaceMessages } from "./workspace-mail.ts";

export const MAYBE_SENT = "This email may have been sent before Brindlemoor closed. Check your Sent folder before sending it again.";
export const POSTAL_ADDRESS_ERROR = "Add your business’s postal address in Settings → Email before sending. Anti-spam law (CASL) requires it in every outreach email.";
const FAILED_TITLE = "A scheduled email didn’t send";
const FAILED_TEXT = "“{0}” — {1}";

function asOutgoing(m: MailMessage): OutgoingMail {
  const out: OutgoingMail = { draftId: m.id, to: m.to, cc: m.cc ?? [], bcc: m.bcc ?? [], subject: m.subject, html: m.html ?? "", attachments: m.attachments ?? [] };
  if (m.text !== undefined) out.text = m.text;
  for (const key of ["businessId", "clientId", "offerId", "templateId", "marketing", "aiWritten"] as const) {
    if (m[key] !== undefined) (out as unknown as Record<string, unknown>)[key] = m[key];
  }
  out.thread = { threadId: m.threadId, ...(m.inReplyTo ? { inReplyTo: m.inReplyTo } : {}), ...(m.references ? { references: m.references } : {}) };
  return out;
}

function failureNotice(m: MailMessage, error: string, now: number): Notice {
  const href = error === t(POSTAL_ADDRESS_ERROR) ? SENDER_ADDRESS_HREF : "/mail/drafts";
  const args = [m.subject, error];
  return {
    id: newId("ntf", now), kind: "mail", tone: "danger", read: false, href, at: now,
    title: translate(lang.value, FAILED_TITLE), text: translate(lang.value, FAILED_TEXT, args),
    source: { title: FAILED_TITLE, text: FAILED_TEXT, args },
  };
}

function fail(mail: MailService, m: MailMessage, error: string): void {
  const now = mail.env.clock.now();
  mail.env.store.change((doc) => withNotice(patchMessage(doc, m.id, { status: "failed", folder: "drafts", error }), failureNotice(m, error, now)));
  mail.env.notify(t(FAILED_TITLE), { tone: "danger", description: t(FAILED_TEXT, m.subject, error) });
}

async function sendDue(mail: MailService, m: MailMessage): Promise<void> {
  mail.inFlight.add(m.id);
  try {
    mail.env.store.change((doc) => patchMessage(doc, m.id, { status: "sending" }));
    await mail.env.store.flush?.();
    if (findWorkspaceMessage(mail.doc(), m.id)?.status !== "sending") return;
    await sendMail(mail, asOutgoing(m));
  } catch (error) {
    if (findWorkspaceMessage(mail.doc(), m.id)) fail(mail, m, mailErrorText(error));
  } finally {
    mail.inFlight.delete(m.id);
  }
}

/**
 * Sends what is due. Demonstration mail just counts as sent at its time;
 * a connected account's mail goes through the same send as the composer's.
 */
export async function processDue(mail: MailService): Promise<void> {
  const now = mail.env.clock.now();
  const all = workspaceMessages(mail.doc());
  for (const m of all.filter((x) => x.status === "sending" && !mail.inFlight.has(x.id))) fail(mail, m, t(MAYBE_SENT));
  const due = all.filter((x) => x.status === "scheduled" && (x.scheduledFor ?? 0) <= now && !mail.inFlight.has(x.id));
  const sends: Promise<void>[] = [];
  for (const m of due) {
    if (m.sample || !mail.connected) {
      mail.env.store.change((doc) => patchMessage(doc, m.id, { status: "sent", folder: "sent", at: m.scheduledFor ?? now }));
    } else {
      sends.push(sendDue(mail, m));
    }
  }
  await Promise.all(sends);
}

/** Keeps the composer's message as a draft; answers its id. */
export function saveDraft(mail: MailService, m: OutgoingMail): string {
  const now = mail.env.clock.now();
  const existing = m.draftId ? findWorkspaceMessage(mail.doc(), m.draftId) : undefined;
  const id = existing?.id ?? newId("ml", now);
  const record: MailMessage = {
    ...(existing ?? {}),
    id,
    threadId: existing?.threadId ?? newId("th", now),
    folder: "drafts",
    from: { name: mail.prefs.value.senderName, email: mail.mailbox.value.email || mail.env.owner().memberEmail },
    to: m.to, cc: m.cc ?? [], bcc: m.bcc ?? [],
    subject: m.subject, html: m.html, text: m.text ?? "",
    at: now, read: true, starred: false, status: "draft",
    attachments: m.attachments ?? [],
    sample: !mail.connected,
  };
  delete record.error;
  delete record.scheduledFor;
  for (const key of ["businessId", "clientId", "offerId", "templateId", "marketing"] as const) {
    if (m[key] !== undefined) (record as unknown as Record<string, unknown>)[key] = m[key];
  }
  mail.env.store.change((doc) => withMessage(doc, record));
  return id;
}

export function deleteDraft(mail: MailService, id: string): void {
  mail.env.store.change((doc) => withoutMessage(doc, id));
}

/** A scheduled message back to the drafts, to be edited or sent by hand. */
export function cancelScheduled(mail: MailService, id: string): void {
  const m = findWorkspaceMessage(mail.doc(), id);
  if (!m || m.status !== "scheduled") return;
  const { scheduledFor: _when, ...rest } = m;
  mail.env.store.change((doc) => withMessage(doc, { ...rest, status: "draft", folder: "drafts" }));
}

// ---- The opt-out list ---------------------------------------------------------------

const key = (email: string) => email.trim().toLowerCase();

export function isSuppressed(mail: MailService, email: string): boolean {
  return mail.prefs.value.suppressed.includes(key(email));
}

export function suppressAddress(mail: MailService, email: string): void {
  const address = key(email);
  if (!address || isSuppressed(mail, address)) return;
  mail.setPrefs({ suppressed: [...mail.prefs.value.suppressed, address] });
}

export function unsuppressAddress(mail: MailService, email: string): void {
  const address = key(email);
  mail.setPrefs({ suppressed: mail.prefs.value.suppressed.filter((a) => a !== address) });
}
