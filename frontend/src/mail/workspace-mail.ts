// The mail the workspace itself keeps in its `mail` list: demonstration mail,
// drafts, scheduled messages and, without an account, everything sent. Rows
// are stored data (older versions, restored backups), so each is read
// defensively; a row that isn't a message is left where it is and not shown.

import type { MailAddress } from "../bridge/contract.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import type { MailAttachment, MailFolder, MailMessage } from "./records.ts";
import { isMailRole } from "./records.ts";

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj | null => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

function address(v: unknown): MailAddress | null {
  const a = obj(v);
  if (!a || typeof a.email !== "string") return null;
  return typeof a.name === "string" && a.name !== "" ? { name: a.name, email: a.email } : { email: a.email };
}

const addresses = (v: unknown): MailAddress[] => (Array.isArray(v) ? v.map(address).filter((a): a is MailAddress => a !== null) : []);

function attachment(v: unknown, i: number, messageId: string): MailAttachment | null {
  const a = obj(v);
  if (!a) return null;
  const index = num(a.index) ?? i;
  const out: MailAttachment = { id: str(a.id) || `${messageId}:${index}`, index, name: str(a.name), size: num(a.size) ?? 0, type: str(a.type) };
  if (typeof a.data === "string") out.data = a.data;
  return out;
}

const FOLDERS = new Set<string>(["inbox", "sent", "drafts", "archive", "junk", "trash", "scheduled"]);
const STATUSES = new Set<string>(["sent", "scheduled", "draft", "failed", "sending"]);

function readFresh(row: Obj): MailMessage | null {
  const id = str(row.id);
  const from = address(row.from);
  if (!id || !FOLDERS.has(str(row.folder))) return null;
  // Unknown fields of other versions ride along untouched.
  const m = { ...row } as unknown as MailMessage;
  m.folder = str(row.folder) as MailFolder;
  m.threadId = str(row.threadId) || id;
  m.from = from ?? { email: "" };
  m.to = addresses(row.to);
  m.cc = addresses(row.cc);
  m.bcc = addresses(row.bcc);
  m.subject = str(row.subject);
  m.at = num(row.at) ?? 0;
  m.read = row.read === true;
  m.starred = row.starred === true;
  m.attachments = Array.isArray(row.attachments) ? row.attachments.map((a, i) => attachment(a, i, id)).filter((a): a is MailAttachment => a !== null) : [];
  if (row.status !== undefined && !STATUSES.has(str(row.status))) delete m.status;
  return m;
}

const readCache = new WeakMap<object, MailMessage | null>();

/** A stored row as a message, or null; frozen rows are read once. */
export function readMessage(value: unknown): MailMessage | null {
  const row = obj(value);
  if (!row) return null;
  if (!Object.isFrozen(row)) return readFresh(row);
  let known = readCache.get(row);
  if (known === undefined) {
    known = readFresh(row);
    readCache.set(row, known);
  }
  return known;
}

const listCache = new WeakMap<readonly Row[], MailMessage[]>();

/** Every message the workspace keeps, in stored order. */
export function workspaceMessages(doc: WorkspaceDoc): MailMessage[] {
  const list = doc.mail;
  let out = listCache.get(list);
  if (!out) {
    out = list.map(readMessage).filter((m): m is MailMessage => m !== null);
    listCache.set(list, out);
  }
  return out;
}

export function findWorkspaceMessage(doc: WorkspaceDoc, id: string): MailMessage | undefined {
  return workspaceMessages(doc).find((m) => m.id === id);
}

/** The workspace with `message` stored, replacing the row with its id or `replacing` (its draft), else first. */
export function withMessage(doc: WorkspaceDoc, message: MailMessage, replacing?: string): WorkspaceDoc {
  const row = message as unknown as Row;
  const at = doc.mail.findIndex((r) => r.id === message.id || (replacing !== undefined && r.id === replacing));
  const rest = doc.mail.filter((r, i) => i !== at && r.id !== message.id && (replacing === undefined || r.id !== replacing));
  const mail = at < 0 ? [row, ...rest] : [...rest.slice(0, at), row, ...rest.slice(at)];
  return { ...doc, mail };
}

export function withoutMessage(doc: WorkspaceDoc, id: string): WorkspaceDoc {
  return doc.mail.some((r) => r.id === id) ? { ...doc, mail: doc.mail.filter((r) => r.id !== id) } : doc;
}

export function patchMessage(doc: WorkspaceDoc, id: string, patch: Partial<MailMessage>): WorkspaceDoc {
  if (!doc.mail.some((r) => r.id === id)) return doc;
  return { ...doc, mail: doc.mail.map((r) => (r.id === id ? ({ ...r, ...patch } as Row) : r)) };
}

/** The folder a workspace message shows in: drafts and failed sends in Drafts. */
export function folderOfWorkspaceMessage(m: MailMessage): MailFolder {
  if (m.status === "draft" || m.status === "failed") return "drafts";
  if (m.status === "scheduled" || m.status === "sending") return "scheduled";
  return isMailRole(m.folder) || m.folder === "scheduled" ? m.folder : "inbox";
}
