// Flags and moves, shown at once and undone when the server refuses them.
// The user sees their click take effect; a refusal puts the message back as
// it was and says why, so nothing silently differs from the server.

import { t } from "../i18n/i18n.ts";
import { mailErrorText } from "./errors.ts";
import { isMailRole, type MailFolder, type MailMessage, type MailRole } from "./records.ts";
import type { MailService } from "./service.ts";
import { findWorkspaceMessage, patchMessage, withMessage, withoutMessage, workspaceMessages } from "./workspace-mail.ts";

export const CHANGE_REFUSED = "Your mail server didn’t accept that change.";

type Found = { message: MailMessage; role: MailRole; server: true } | { message: MailMessage; server: false };

/** A message by id: in a server folder list, else in the workspace. */
export function findMessage(mail: MailService, id: string): Found | undefined {
  const role = id.slice(0, id.indexOf(":"));
  if (isMailRole(role)) {
    const message = mail.lists.value[role]?.find((m) => m.id === id);
    if (message && message.uid !== undefined && !message.sample) return { message, role, server: true };
  }
  const stored = findWorkspaceMessage(mail.doc(), id);
  return stored ? { message: stored, server: false } : undefined;
}

function patchListed(mail: MailService, role: MailRole, id: string, patch: Partial<MailMessage>): void {
  const list = mail.lists.value[role];
  if (list?.some((m) => m.id === id)) mail.setList(role, list.map((m) => (m.id === id ? { ...m, ...patch } : m)));
}

function refused(mail: MailService, error: unknown): void {
  mail.env.notify(t(CHANGE_REFUSED), { tone: "danger", description: mailErrorText(error) });
}

/** Sets fields of a message at once; server flags follow, and a refusal restores `before`. */
async function flag(mail: MailService, id: string, patch: Partial<MailMessage>, word: string): Promise<boolean> {
  const found = findMessage(mail, id);
  if (!found) return false;
  const before: Partial<MailMessage> = {};
  for (const key of Object.keys(patch) as (keyof MailMessage)[]) (before as Record<string, unknown>)[key] = found.message[key];
  if (!found.server) {
    mail.env.store.change((doc) => patchMessage(doc, id, patch));
    return true;
  }
  patchListed(mail, found.role, id, patch);
  const call = mail.method("MailFlag");
  if (!call) return true;
  try {
    await call(found.role, found.message.uid!, word);
    return true;
  } catch (error) {
    patchListed(mail, found.role, id, before);
    refused(mail, error);
    return false;
  }
}

export function markRead(mail: MailService, id: string, read: boolean): Promise<boolean> {
  return flag(mail, id, { read }, read ? "seen" : "unseen");
}

export function toggleMailStar(mail: MailService, id: string): Promise<boolean> {
  const starred = !(findMessage(mail, id)?.message.starred ?? false);
  return flag(mail, id, { starred }, starred ? "flagged" : "unflagged");
}

export async function markThreadRead(mail: MailService, threadId: string): Promise<void> {
  const unread = [...mail.serverMessages(), ...workspaceMessages(mail.doc())].filter((m) => m.threadId === threadId && !m.read);
  await Promise.all(unread.map((m) => markRead(mail, m.id, true)));
}

/**
 * Moves a message to another folder. Server mail leaves its list at once and
 * comes back if the server refuses; the target folder is refreshed when the
 * server has filed it. Resolves true when the move stands.
 */
export async function moveMail(mail: MailService, id: string, target: MailRole): Promise<boolean> {
  const found = findMessage(mail, id);
  if (!found) return false;
  if (!found.server) {
    mail.env.store.change((doc) => patchMessage(doc, id, { folder: target }));
    return true;
  }
  const { role, message } = found;
  if (role === target) return true;
  const list = mail.lists.value[role] ?? [];
  const at = list.findIndex((m) => m.id === id);
  mail.setList(role, list.filter((m) => m.id !== id));
  const call = mail.method("MailMove");
  try {
    if (call) await call(role, message.uid!, target);
  } catch (error) {
    const now = mail.lists.value[role] ?? [];
    if (!now.some((m) => m.id === id)) mail.setList(role, [...now.slice(0, Math.max(0, at)), message, ...now.slice(Math.max(0, at))]);
    refused(mail, error);
    return false;
  }
  mail.refreshSoon(target, mail.workspaceId());
  return true;
}

/** Deleting moves server mail to the trash; demonstration and workspace mail is removed. */
export async function deleteMailForever(mail: MailService, id: string): Promise<boolean> {
  const found = findMessage(mail, id);
  if (!found) return false;
  if (found.server) return moveMail(mail, id, "trash");
  mail.env.store.change((doc) => withoutMessage(doc, id));
  return true;
}

/** What puts a move back: workspace mail by its record, server mail by its Message-ID in the target folder. */
export function undoMove(mail: MailService, before: MailMessage, from: MailFolder, target: MailRole): () => void {
  return () => {
    if (before.uid === undefined || before.sample) {
      mail.env.store.change((doc) => (findWorkspaceMessage(doc, before.id) ? patchMessage(doc, before.id, { folder: from }) : withMessage(doc, before)));
      return;
    }
    void (async () => {
      const listed = await mail.sync(target).catch(() => [] as readonly MailMessage[]);
      const moved = listed.find((m) => m.messageId && m.messageId === before.messageId);
      if (moved && isMailRole(from)) await moveMail(mail, moved.id, from);
    })();
  };
}
