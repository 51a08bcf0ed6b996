// The mail engine's errors in the interface language. The engine reports a
// user error as "code|arg|arg: message", each argument query-escaped so a
// host name or a server reply cannot break the shape. A known code is told
// in our own words with its arguments; an unknown one keeps the host's
// message, and any other text is shown as it came.

import { t } from "../i18n/i18n.ts";
import type { MailRole } from "./records.ts";

const SHAPE = /^([a-z_]+)((?:\|[^|:\s]*)*): ([\s\S]*)$/;

/** The engine's vocabulary, worded for people: typographic apostrophes and quotes. */
export const MAIL_ERROR_TEXTS: Readonly<Record<string, string>> = {
  invalid_email: "Enter a valid email address.",
  missing_host: "Enter the {0} server name.",
  unknown_security: "Unknown {0} security setting “{1}”.",
  bad_port: "The {0} port must be between 1 and 65535.",
  plaintext_remote: "Unencrypted connections are only allowed to this computer. Choose SSL/TLS or STARTTLS for {0}.",
  missing_password: "Enter your password or app password.",
  reach: "Couldn’t reach {0}:{1}. Check the server name and your connection.",
  tls_failed: "Couldn’t set up a secure connection with {0}:{1}. Check the port and security setting.",
  closed: "{0}:{1} closed the connection. Check the port and security setting.",
  connect_failed: "Couldn’t connect to {0}:{1}: {2}",
  certificate: "The mail server’s security certificate isn’t valid.",
  starttls_missing: "{0} doesn’t offer STARTTLS on port {1}. Choose SSL/TLS instead.",
  auth: "Wrong email or app password.",
  auth_busy: "{0} couldn’t sign you in right now ({1}). Try again in a few minutes.",
  auth_method: "{0} asks for a sign-in method Brindlemoor doesn’t support ({1}).",
  no_auth: "{0} doesn’t accept a sign-in on port {1}. Check the SMTP port and security setting.",
  lost: "Lost the connection to {0}. Try again.",
  server_refused: "{0} refused the request: {1}",
  server_busy: "The mail server couldn’t take the message right now: {0}. Try again in a few minutes.",
  rejected: "The mail server rejected the message: {0}",
  save_secret_failed: "Couldn’t save the password on this computer: {0}",
  save_account_failed: "Couldn’t save the mailbox settings: {0}",
  not_connected: "No mailbox is connected.",
  secret_unreadable: "The saved password can’t be read on this computer. Connect your mailbox again.",
  remove_failed: "Couldn’t remove the saved mailbox: {0}",
  unknown_folder: "Unknown folder “{0}”.",
  no_folder: "This mailbox has no {0} folder.",
  unknown_flag: "Unknown flag “{0}”.",
  cache_failed: "Couldn’t save the mail cache: {0}",
  message_gone: "This message is no longer on the server.",
  unreadable: "This message couldn’t be read.",
  too_large: "This email is over {0} MB, too big to open here. Open it in your usual mail app.",
  attachment_gone: "That attachment isn’t in the message any more.",
  invalid_address: "“{0}” isn’t a valid email address.",
  no_recipients: "Add at least one recipient.",
  bad_attachment: "The attachment “{0}” couldn’t be read.",
  too_many_recipients: "An email can go to at most {0} recipients (To, Cc and Bcc together). Split it into smaller sends.",
  demo_address: "{0} is a demo address and can’t receive email. Use the business’s real address.",
  missing_footer: "This email has no unsubscribe footer, so it wasn’t sent. Anti-spam law (CASL) requires one in every email.",
  daily_limit: "Brindlemoor sends to at most {0} recipients a day. Recipients left today: {1}. Send this email tomorrow.",
  // The engine says "read" or "save"; to the user both mean the count couldn't be checked.
  counter_failed: "Couldn’t check today’s send count: {0}",
};

/** The engine reports a refusal without a server reply in a shorter form. */
export const SERVER_REFUSED_BARE = "{0} refused the request.";

// A folder's name inside a sentence: whole sentences, since French names
// the folders differently from the words "Sent" and "Archive" elsewhere.
export const NO_FOLDER_TEXTS: Readonly<Record<MailRole, string>> = {
  inbox: "This mailbox has no Inbox folder.",
  sent: "This mailbox has no Sent folder.",
  drafts: "This mailbox has no Drafts folder.",
  trash: "This mailbox has no Trash folder.",
  archive: "This mailbox has no Archive folder.",
  junk: "This mailbox has no Junk folder.",
};

export const UNKNOWN_FOLDER_TEXTS: Readonly<Record<MailRole, string>> = {
  inbox: "Unknown folder “Inbox”.",
  sent: "Unknown folder “Sent”.",
  drafts: "Unknown folder “Drafts”.",
  trash: "Unknown folder “Trash”.",
  archive: "Unknown folder “Archive”.",
  junk: "Unknown folder “Junk”.",
};

export interface ParsedMailError {
  code: string;
  args: string[];
  message: string;
}

/** "+" is a space; an argument that isn't valid percent-encoding is kept as it came. */
function decodeArg(raw: string): string {
  try {
    return decodeURIComponent(raw.replace(/\+/g, " "));
  } catch {
    return raw;
  }
}

/** The code, arguments and host message of an engine error text; null for text of another shape. */
export function parseMailError(text: string): ParsedMailError | null {
  const m = SHAPE.exec(text);
  if (!m) return null;
  return { code: m[1]!, args: m[2]!.split("|").slice(1).map(decodeArg), message: m[3]! };
}

/** The text of whatever a failed call rejected with. */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : error == null ? "" : String(error);
}

const placeholdersIn = (text: string) => Math.max(0, ...[...text.matchAll(/\{(\d+)\}/g)].map((m) => Number(m[1]) + 1));

function englishFor(p: ParsedMailError): string | undefined {
  const role = p.args[0] as MailRole;
  if (p.code === "no_folder" && Object.hasOwn(NO_FOLDER_TEXTS, role)) return NO_FOLDER_TEXTS[role];
  if (p.code === "unknown_folder" && Object.hasOwn(UNKNOWN_FOLDER_TEXTS, role)) return UNKNOWN_FOLDER_TEXTS[role];
  if (p.code === "server_refused" && (p.args[1] ?? "").trim() === "") return SERVER_REFUSED_BARE;
  return Object.hasOwn(MAIL_ERROR_TEXTS, p.code) ? MAIL_ERROR_TEXTS[p.code] : undefined;
}

/** The engine's error in the interface language. */
export function mailErrorText(error: unknown): string {
  const text = errorMessage(error);
  if (text.trim() === "") return t("Something went wrong.");
  const parsed = parseMailError(text);
  if (!parsed) return text;
  const english = englishFor(parsed);
  // A translation that needs more than the host sent would show its gaps; the host's own words are better.
  if (english === undefined || placeholdersIn(english) > parsed.args.length) return parsed.message;
  return t(english, ...parsed.args);
}
