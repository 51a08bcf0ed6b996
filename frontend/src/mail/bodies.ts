// Opening a message's body and saving its attachments. A body is fetched
// once a session and patched into its folder list, so the list's text and
// the reply's intent come from the whole message rather than the snippet.

import { mailErrorText } from "./errors.ts";
import { analyzeMail, ownTextOfHtml } from "./intent.ts";
import { attachmentsOf } from "./listing.ts";
import type { MailAttachment, MailMessage } from "./records.ts";
import type { MailService } from "./service.ts";
import { findMessage } from "./changes.ts";

export interface OpenedBody {
  html: string;
  text: string;
  attachments: readonly MailAttachment[];
}

/** How long a download's object address lives: long enough for the browser to start saving. */
export const DOWNLOAD_URL_MS = 4_000;

function fromRecord(m: MailMessage): OpenedBody {
  return { html: m.html ?? "", text: m.text ?? m.snippet ?? "", attachments: m.attachments ?? [] };
}

export async function loadMessageBody(mail: MailService, id: string): Promise<OpenedBody | null> {
  const found = findMessage(mail, id);
  if (!found) return null;
  const m = found.message;
  if (!found.server || m.sample || m.uid === undefined || (m.html ?? "") !== "") return fromRecord(m);
  const cached = mail.bodies.get(id);
  if (cached) return cached;
  const call = mail.method("MailBody");
  if (!call) return fromRecord(m);
  let body;
  try {
    body = await call(found.role, m.uid);
  } catch (error) {
    throw new Error(mailErrorText(error));
  }
  const opened = {
    html: typeof body?.html === "string" ? body.html : "",
    text: typeof body?.text === "string" ? body.text : "",
    attachments: attachmentsOf(id, Array.isArray(body?.attachments) ? body.attachments : []),
  };
  mail.bodies.set(id, opened);
  const list = mail.lists.value[found.role];
  if (list) {
    const patch: Partial<MailMessage> = { html: opened.html, text: opened.text || m.snippet || "", attachments: [...opened.attachments] };
    if (found.role === "inbox") patch.ai = analyzeMail(m.subject, opened.text || ownTextOfHtml(opened.html));
    mail.setList(found.role, list.map((x) => (x.id === id ? { ...x, ...patch } : x)));
  }
  return opened;
}

function bytesOf(base64: string): Uint8Array | null {
  try {
    const raw = atob(base64.replace(/\s+/g, ""));
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

/** Offers an attachment as a download; false when it has no data to offer. */
export async function downloadAttachment(mail: MailService, id: string, attachment: MailAttachment): Promise<boolean> {
  let data = attachment.data;
  if (!data) {
    const found = findMessage(mail, id);
    const call = mail.method("MailAttachment");
    if (found?.server && found.message.uid !== undefined && call) {
      try {
        data = await call(found.role, found.message.uid, attachment.index);
      } catch (error) {
        throw new Error(mailErrorText(error));
      }
    }
  }
  const bytes = data ? bytesOf(data) : null;
  if (!bytes) return false;
  mail.env.saveFile(new Blob([bytes as BlobPart], { type: attachment.type || "application/octet-stream" }), attachment.name);
  return true;
}

/** The download the page offers: an object address clicked as a link, released a little later. */
export function saveBlob(blob: Blob, name: string, later: (fn: () => void, ms: number) => void): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.rel = "noopener";
  document.body.appendChild(a);
  a.click();
  a.remove();
  later(() => URL.revokeObjectURL(url), DOWNLOAD_URL_MS);
}
