// Sending: every outgoing message passes the guards, gets the unsubscribe
// footer and a matching plain text, and is then handed to the engine, kept
// for later (scheduled), or kept in the workspace (no account). Sends run
// one after another in call order, so two clicks can't race the daily count.
//
// Once the engine has accepted a message it is sent, whatever happens next:
// a workspace opened meanwhile skips only the workspace's own effects, so the
// user is never told to send again something that already left.

import type { MailAddress, MailOutgoing } from "../bridge/contract.ts";
import { t } from "../i18n/i18n.ts";
import { newId } from "../lib/ids.ts";
import { emailContact } from "../pipeline/operations.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import { markRead } from "./changes.ts";
import { recordSent } from "./daily.ts";
import { mailErrorText } from "./errors.ts";
import { complianceFooterHtml, withComplianceFooter } from "./footer.ts";
import { checkSend, isDemoAddress, SCHEDULE_SLACK_MS } from "./guards.ts";
import { distinctRecipients, type MailAttachment, type MailMessage } from "./records.ts";
import type { MailService } from "./service.ts";
import { textOfHtml } from "./text.ts";
import { findWorkspaceMessage, withMessage, withoutMessage, workspaceMessages } from "./workspace-mail.ts";

export const WORKSPACE_SWITCHED = "Another workspace was opened — the run stopped.";
/** Attachments scheduled mail may hold in all: they wait in the workspace, a third larger as Base64. */
export const SCHEDULED_ATTACHMENTS_MAX = 16 * 1024 * 1024;
export const SNIPPET_LENGTH = 160;

/** What the composer hands over. */
export interface OutgoingMail {
  /** The draft or scheduled record this comes from; it is replaced or removed. */
  draftId?: string;
  to: MailAddress[];
  cc?: MailAddress[];
  bcc?: MailAddress[];
  subject: string;
  html: string;
  text?: string;
  attachments?: MailAttachment[];
  scheduledFor?: number;
  /** The id of the message this answers. */
  replyTo?: string;
  businessId?: string;
  clientId?: string;
  offerId?: string;
  templateId?: string;
  marketing?: boolean;
  aiWritten?: boolean;
  /** The thread a scheduled reply was written in, kept when it is sent later. */
  thread?: Pick<MailMessage, "threadId" | "inReplyTo" | "references">;
}

export class SendStopped extends Error {}

function answered(mail: MailService, id: string | undefined): MailMessage | undefined {
  if (!id) return undefined;
  return mail.serverMessages().find((m) => m.id === id) ?? findWorkspaceMessage(mail.doc(), id);
}

/** Outreach: marked so, else linked (itself or through the answered message) to a business and not to a client. */
export function isOutreach(m: OutgoingMail, answeredTo?: MailMessage): boolean {
  if (typeof m.marketing === "boolean") return m.marketing;
  const business = m.businessId ?? answeredTo?.businessId;
  const client = m.clientId ?? answeredTo?.clientId;
  return !!business && !client;
}

const clean = (list: readonly MailAddress[] | undefined) => (list ?? []).filter((a) => typeof a?.email === "string" && a.email.trim() !== "").map((a) => ({ ...a, email: a.email.trim() }));

function buildRecord(mail: MailService, m: OutgoingMail, html: string, text: string, scheduled: boolean, prior: MailMessage | undefined): MailMessage {
  const now = mail.env.clock.now();
  const prefs = mail.prefs.value;
  const box = mail.mailbox.value;
  const subject = m.subject.trim() || t("(no subject)");
  const record: MailMessage = {
    id: newId("ml", now),
    threadId: prior?.threadId ?? m.thread?.threadId ?? newId("th", now),
    folder: scheduled ? "scheduled" : "sent",
    from: { name: prefs.senderName, email: box.email || mail.env.owner().memberEmail },
    to: clean(m.to),
    cc: clean(m.cc),
    bcc: clean(m.bcc),
    subject,
    html,
    text,
    snippet: text.replace(/\s+/g, " ").trim().slice(0, SNIPPET_LENGTH),
    at: now,
    read: true,
    starred: false,
    attachments: m.attachments ?? [],
    status: scheduled ? "scheduled" : "sent",
    sample: !mail.connected,
  };
  if (prior?.messageId) {
    record.inReplyTo = prior.messageId;
    record.references = [...(prior.references ?? []), prior.messageId];
  } else if (m.thread?.inReplyTo) {
    record.inReplyTo = m.thread.inReplyTo;
    record.references = [...(m.thread.references ?? [])];
  }
  if (scheduled) record.scheduledFor = m.scheduledFor;
  for (const key of ["businessId", "clientId", "offerId", "templateId", "marketing", "aiWritten"] as const) {
    if (m[key] !== undefined) (record as unknown as Record<string, unknown>)[key] = m[key];
  }
  if (!record.businessId && prior?.businessId) record.businessId = prior.businessId;
  return record;
}

function scheduledBytes(mail: MailService, except?: string): number {
  return workspaceMessages(mail.doc())
    .filter((x) => x.status === "scheduled" && x.id !== except)
    .reduce((sum, x) => sum + (x.attachments ?? []).reduce((s, a) => s + (a.data?.length ?? 0), 0), 0);
}

/** Sends, schedules or keeps a message; resolves with its record, rejects with the text to show. */
export function sendMail(mail: MailService, m: OutgoingMail): Promise<MailMessage> {
  const workspaceId = mail.workspaceId();
  const run = mail.sendChain.then(() => sendNow(mail, m, workspaceId));
  mail.sendChain = run.catch(() => {});
  return run;
}

function stopIfSwitched(mail: MailService, workspaceId: string): void {
  if (mail.workspaceId() !== workspaceId) throw new SendStopped(t(WORKSPACE_SWITCHED));
}

async function sendNow(mail: MailService, m: OutgoingMail, workspaceId: string): Promise<MailMessage> {
  stopIfSwitched(mail, workspaceId);
  const now = mail.env.clock.now();
  const prior = answered(mail, m.replyTo);
  const outreach = isOutreach(m, prior);
  const owner = mail.env.owner();
  const prefs = mail.prefs.value;
  const scheduled = typeof m.scheduledFor === "number" && m.scheduledFor > now + SCHEDULE_SLACK_MS;
  const problem = checkSend(
    { to: m.to, cc: m.cc ?? [], bcc: m.bcc ?? [], status: scheduled ? "scheduled" : "sent", ...(m.scheduledFor !== undefined ? { scheduledFor: m.scheduledFor } : {}) },
    {
      connected: mail.connected, outreach, suppressed: prefs.suppressed, footerText: prefs.footerText, dailyLimit: prefs.dailyLimit,
      sentToday: mail.sentTodayCount(now), demoWorkspace: owner.demoWorkspace, memberEmails: owner.memberEmails, now,
    },
  );
  if (problem) throw new Error(problem);
  const html = withComplianceFooter(m.html, complianceFooterHtml(prefs.footerText, owner.agencyName));
  const text = html === m.html && typeof m.text === "string" ? m.text : textOfHtml(html);
  const keepsData = scheduled && mail.connected;
  if (keepsData) {
    const adding = (m.attachments ?? []).reduce((s, a) => s + (a.data?.length ?? 0), 0);
    if (adding > 0 && scheduledBytes(mail, m.draftId) + adding > SCHEDULED_ATTACHMENTS_MAX) {
      throw new Error(t("Scheduled emails can hold at most {0} MB of attachments in all. Send this one now, or remove some attachments.", SCHEDULED_ATTACHMENTS_MAX / 1024 / 1024));
    }
  }
  const record = buildRecord(mail, m, html, text, scheduled, prior);
  if (mail.connected && !scheduled) return sendToEngine(mail, record, m, outreach, prior, workspaceId);
  stopIfSwitched(mail, workspaceId);
  if (!keepsData) record.attachments = withoutData(record.attachments);
  mail.env.store.change((doc) => withMessage(doc, record, m.draftId));
  afterSend(mail, record, prior, !scheduled && isDemoContact(mail, record));
  return record;
}

const withoutData = (list: MailAttachment[] | undefined) => (list ?? []).map(({ data: _data, ...rest }) => rest);

async function sendToEngine(mail: MailService, record: MailMessage, m: OutgoingMail, outreach: boolean, prior: MailMessage | undefined, workspaceId: string): Promise<MailMessage> {
  const send = mail.method("MailSend");
  if (!send) throw new Error(t("Connecting a mailbox needs the Brindlemoor Windows app."));
  const outgoing: MailOutgoing = {
    to: record.to, cc: record.cc ?? [], bcc: record.bcc ?? [], subject: record.subject, html: record.html ?? "", text: record.text ?? "",
    ...(record.inReplyTo ? { inReplyTo: record.inReplyTo } : {}),
    ...(record.references?.length ? { references: record.references } : {}),
  };
  const files = (m.attachments ?? []).filter((a) => typeof a.data === "string" && a.data !== "");
  if (files.length) outgoing.attachments = files.map((a) => ({ name: a.name, type: a.type || "application/octet-stream", data: a.data! }));
  if (outreach) outgoing.listUnsubscribe = `<mailto:${mail.mailbox.value.email}?subject=unsubscribe>`;
  // The last point where stopping is still honest: after this the message may have left.
  stopIfSwitched(mail, workspaceId);
  let result;
  try {
    result = await send(outgoing);
  } catch (error) {
    throw new Error(mailErrorText(error));
  }
  const sent: MailMessage = { ...record, messageId: result?.messageId, at: typeof result?.sent === "number" ? result.sent : record.at, attachments: withoutData(record.attachments) };
  recordSent(mail.env.storage, mail.mailbox.value.email, distinctRecipients(sent).length, mail.env.clock.now());
  mail.setList("sent", [sent, ...(mail.lists.value.sent ?? [])]);
  if (mail.workspaceId() !== workspaceId) return sent;
  if (m.draftId) mail.env.store.change((doc) => withoutMessage(doc, m.draftId!));
  mail.refreshSoon("sent", workspaceId);
  afterSend(mail, sent, prior, true);
  return sent;
}

/** In the demonstration workspace a send to demonstration addresses only acts like a real one. */
function isDemoContact(mail: MailService, record: MailMessage): boolean {
  const owner = mail.env.owner();
  if (!owner.demoWorkspace) return false;
  const all = [...record.to, ...(record.cc ?? []), ...(record.bcc ?? [])];
  return all.length > 0 && all.every((a) => isDemoAddress(a.email, true, owner.memberEmails));
}

function afterSend(mail: MailService, record: MailMessage, prior: MailMessage | undefined, contact: boolean): void {
  if (prior && !prior.read) void markRead(mail, prior.id, true);
  if (!contact) return;
  mail.env.store.change((doc) => contactEffects(doc, record));
}

/** A send that reached someone: its offer counts one more use, the business records the contact. */
export function contactEffects(doc: WorkspaceDoc, record: MailMessage): WorkspaceDoc {
  let next = doc;
  if (record.offerId && next.offers.some((o) => o.id === record.offerId)) {
    next = { ...next, offers: next.offers.map((o) => (o.id === record.offerId ? ({ ...o, uses: (typeof o.uses === "number" ? o.uses : 0) + 1, lastSentAt: record.at } as Row) : o)) };
  }
  const recipient = record.to[0]?.email ?? "";
  return emailContact(next, record.businessId ?? null, recipient, record.at);
}
