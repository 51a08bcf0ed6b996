// What each folder of the mail page holds: the server's list of it beside
// the workspace's own records (drafts, scheduled mail, and without an
// account everything), newest first, and the filter over what is loaded.

import { t } from "../i18n/i18n.ts";
import { isMailRole, type MailFolder, type MailMessage } from "./records.ts";
import type { FolderLists } from "./service.ts";
import { folderOfWorkspaceMessage } from "./workspace-mail.ts";

export const FOLDERS: readonly MailFolder[] = ["inbox", "sent", "drafts", "scheduled", "archive", "junk", "trash"];

export function isFolder(value: unknown): value is MailFolder {
  return typeof value === "string" && (FOLDERS as readonly string[]).includes(value);
}

// "Sent" and "Archive" mean other things elsewhere in the interface, so the folders have their own texts.
export function folderLabel(folder: MailFolder): string {
  switch (folder) {
    case "inbox": return t("Inbox");
    case "sent": return t("Sent mail");
    case "drafts": return t("Drafts");
    case "scheduled": return t("Scheduled");
    case "archive": return t("Archived mail");
    case "junk": return t("Junk");
    case "trash": return t("Trash");
  }
}

export function folderMessages(lists: FolderLists, stored: readonly MailMessage[], folder: MailFolder, connected: boolean): MailMessage[] {
  const server = connected && isMailRole(folder) ? [...(lists[folder] ?? [])] : [];
  const own = stored.filter((m) => folderOfWorkspaceMessage(m) === folder && (!connected || m.status !== "sent" || m.sample !== false));
  const seen = new Set(server.map((m) => m.messageId).filter(Boolean));
  return [...server, ...own.filter((m) => !m.messageId || !seen.has(m.messageId))].sort((a, b) => b.at - a.at);
}

export function unreadCount(list: readonly MailMessage[]): number {
  return list.reduce((n, m) => n + (m.read ? 0 : 1), 0);
}

/** Messages whose sender, recipients, subject or snippet contain every word of the query. */
export function filterMessages(list: readonly MailMessage[], query: string): MailMessage[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...list];
  return list.filter((m) => {
    const hay = [m.from.name, m.from.email, ...m.to.map((a) => `${a.name ?? ""} ${a.email}`), m.subject, m.snippet ?? ""].join(" ").toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}
