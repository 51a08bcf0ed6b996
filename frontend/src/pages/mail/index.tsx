// The mail page: folders with their unread counts, the windowed list of the
// open folder, and the reading pane. Works the same on demonstration mail
// (no account) and on a connected mailbox.

import { useEffect, useState } from "preact/hooks";
import { formatDate, t } from "../../i18n/i18n.ts";
import { loadMessageBody, downloadAttachment, type OpenedBody } from "../../mail/bodies.ts";
import { deleteMailForever, markRead, moveMail, toggleMailStar, undoMove } from "../../mail/changes.ts";
import { filterMessages, folderLabel, folderMessages, FOLDERS, isFolder, unreadCount } from "../../mail/folders.ts";
import { escapeHtml } from "../../mail/html.ts";
import { intentLabel } from "../../mail/intent.ts";
import { mailService } from "../../mail/instance.ts";
import { MAIL_ROLES, isMailRole, type MailFolder, type MailMessage, type MailRole } from "../../mail/records.ts";
import { suppressAddress } from "../../mail/scheduled.ts";
import type { MailService } from "../../mail/service.ts";
import { workspaceMessages } from "../../mail/workspace-mail.ts";
import { navigate } from "../../shell/navigation.ts";
import type { PageProps } from "../../shell/page-props.ts";
import { app, toast } from "../../shell/app-context.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import { VirtualList } from "../../ui/VirtualList.tsx";
import { Composer, type ComposeStart } from "./Composer.tsx";
import { MessageBody } from "./MessageBody.tsx";
import "./mail.css";

const ROW_HEIGHT = 64;
const href = (folder: MailFolder, id?: string) => `/mail/${folder}${id ? `/${encodeURIComponent(id)}` : ""}`;
const who = (m: MailMessage) => (m.folder === "sent" || m.folder === "drafts" || m.folder === "scheduled" ? m.to[0] : m.from);
const nameOf = (a: { name?: string; email: string } | undefined) => (a ? a.name?.trim() || a.email : "");

function replyStart(m: MailMessage, body: OpenedBody | null, all: boolean, forward: boolean): ComposeStart {
  const quoted = body?.html || `<p>${escapeHtml(body?.text ?? m.text ?? "").replace(/\n/g, "<br>")}</p>`;
  const header = escapeHtml(t("On {0}, {1} wrote:", formatDate(m.at, true), nameOf(m.from)));
  const html = `<p><br></p><p>${header}</p><blockquote>${quoted}</blockquote>`;
  const prefix = forward ? "Fwd: " : "Re: ";
  const subject = /^(re|fwd?):/i.test(m.subject) ? m.subject : `${prefix}${m.subject}`;
  if (forward) return { to: [], subject, html, ...(m.businessId ? { businessId: m.businessId } : {}) };
  const to = m.folder === "sent" ? m.to : [m.from];
  const cc = all ? [...m.to, ...(m.cc ?? [])].filter((a) => !to.some((x) => x.email === a.email)) : [];
  return { to, cc, subject, html, replyTo: m.id, ...(m.businessId ? { businessId: m.businessId } : {}) };
}

function Folders({ mail, folder, counts }: { mail: MailService; folder: MailFolder; counts: Record<string, number> }) {
  const box = mail.mailbox.value;
  return (
    <nav class="mail-folders" aria-label={t("Folders")}>
      <ul>
        {FOLDERS.map((f) => (
          <li key={f}>
            <a href={`#${href(f)}`} aria-current={f === folder ? "page" : undefined}>
              <span>{folderLabel(f)}</span>
              {counts[f] ? <span class="mail-unread">{counts[f]}</span> : null}
            </a>
          </li>
        ))}
      </ul>
      <div class="mail-sync">
        {box.status === "sample" ? (
          <a href="#/settings/email">{t("Connect your mailbox")}</a>
        ) : (
          <>
            <span role="status">{box.status === "syncing" ? t("Syncing…") : box.status === "error" ? box.error : box.lastSync ? t("Updated {0}", formatDate(box.lastSync, true)) : ""}</span>
            <button type="button" onClick={() => mail.sync(isMailRole(folder) ? folder : "inbox").catch(() => {})}>{t("Refresh")}</button>
          </>
        )}
      </div>
    </nav>
  );
}

function Row({ m, active, onOpen, mail }: { m: MailMessage; active: boolean; onOpen(): void; mail: MailService }) {
  const doc = app().store.current.value.doc;
  const business = m.businessId ? doc.businesses[m.businessId] : undefined;
  return (
    <div id={`mail-row-${m.id}`} class={`mail-row${m.read ? "" : " unread"}${active ? " active" : ""}`} role="option" aria-selected={active} onClick={onOpen}>
      <button type="button" class="mail-star" aria-pressed={m.starred} aria-label={t("Starred")} onClick={(e) => { e.stopPropagation(); void toggleMailStar(mail, m.id); }}>{m.starred ? "★" : "☆"}</button>
      <span class="mail-who"><bdi>{nameOf(who(m))}</bdi></span>
      <span class="mail-subject"><bdi>{m.subject}</bdi>{m.snippet ? <span class="mail-snippet"> — <bdi>{m.snippet}</bdi></span> : null}</span>
      {(m.attachments?.length ?? 0) > 0 && <span class="mail-clip" aria-label={t("Has attachments")}>📎</span>}
      {m.ai && m.ai.intent !== "other" && <span class={`mail-intent ${m.ai.intent}`}>{intentLabel(m.ai.intent)}</span>}
      {business && <a class="mail-business" href={`#/businesses/${encodeURIComponent(business.id)}`} onClick={(e) => e.stopPropagation()}><bdi>{business.name}</bdi></a>}
      <span class="mail-date">{formatDate(m.at, true)}</span>
    </div>
  );
}

function Reading({ mail, m, onCompose }: { mail: MailService; m: MailMessage; onCompose(start: ComposeStart): void }) {
  const [body, setBody] = useState<OpenedBody | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    setBody(null);
    setError("");
    if (!m.read) void markRead(mail, m.id, true);
    loadMessageBody(mail, m.id).then(setBody, (e: Error) => setError(e.message));
  }, [m.id]);
  const move = async (target: MailRole) => {
    const from = m.folder;
    const ok = target === "trash" ? await deleteMailForever(mail, m.id) : await moveMail(mail, m.id, target);
    if (ok) toast(t("Moved to {0}", folderLabel(target)), { undo: undoMove(mail, m, from, target) });
  };
  const sender = m.from.email;
  return (
    <article class="mail-reading" aria-label={t("Message")}>
      <h2 dir="auto"><bdi>{m.subject}</bdi></h2>
      <p class="mail-from"><bdi>{nameOf(m.from)}</bdi> &lt;<bdi>{m.from.email}</bdi>&gt; · {formatDate(m.at, true)}</p>
      {m.ai && m.ai.intent !== "other" && <p class="mail-summary"><strong>{intentLabel(m.ai.intent)}</strong> · <bdi>{m.ai.summary}</bdi></p>}
      {m.ai?.intent === "unsubscribe" && (
        <button type="button" onClick={() => { suppressAddress(mail, sender); toast(t("{0} won’t be emailed again.", sender)); }}>{t("Stop emailing {0}", sender)}</button>
      )}
      <div class="mail-actions">
        <button type="button" onClick={() => onCompose(replyStart(m, body, false, false))}>{t("Reply")}</button>
        <button type="button" onClick={() => onCompose(replyStart(m, body, true, false))}>{t("Reply all")}</button>
        <button type="button" onClick={() => onCompose(replyStart(m, body, false, true))}>{t("Forward")}</button>
        <button type="button" onClick={() => void move("archive")}>{t("Archive it")}</button>
        <button type="button" onClick={() => void move("trash")}>{t("Delete")}</button>
        <label>{t("Move to")}
          <select value="" onChange={(e) => { const v = e.currentTarget.value; if (isMailRole(v)) void move(v); }}>
            <option value="">—</option>
            {MAIL_ROLES.filter((r) => r !== m.folder).map((r) => <option key={r} value={r}>{folderLabel(r)}</option>)}
          </select>
        </label>
        <button type="button" onClick={() => void markRead(mail, m.id, false)}>{t("Mark unread")}</button>
      </div>
      {error && <p class="mail-error" role="alert">{error}</p>}
      {body && <MessageBody mail={mail} messageId={m.id} sender={sender} body={body} onCompose={(mailto) => onCompose({ to: [{ email: decodeURIComponent(mailto.slice(7).split("?")[0] ?? "") }], subject: "" })} />}
      {body && body.attachments.length > 0 && (
        <ul class="mail-attachments">
          {body.attachments.map((a) => (
            <li key={a.id}><button type="button" onClick={() => downloadAttachment(mail, m.id, a).catch((e: Error) => toast(e.message, "danger"))}><bdi>{a.name}</bdi></button></li>
          ))}
        </ul>
      )}
    </article>
  );
}

export default function MailPage({ params }: PageProps) {
  const mail = mailService();
  const folder: MailFolder = isFolder(params.folder) ? params.folder : "inbox";
  const openId = params.id ? decodeURIComponent(params.id) : undefined;
  const [query, setQuery] = useState("");
  const [focus, setFocus] = useState(0);
  const [compose, setCompose] = useState<ComposeStart | null>(null);
  const connected = mail.mailbox.value.connected;
  useEffect(() => {
    mail.sync(folder).catch(() => {});
  }, [folder, connected]);
  const stored = workspaceMessages(app().store.current.value.doc);
  const lists = mail.lists.value;
  const counts = Object.fromEntries(FOLDERS.map((f) => [f, unreadCount(folderMessages(lists, stored, f, connected))]));
  const messages = filterMessages(folderMessages(lists, stored, folder, connected), query);
  const open = messages.find((m) => m.id === openId);
  const at = Math.min(focus, Math.max(0, messages.length - 1));
  const onKey = (e: KeyboardEvent) => {
    const m = messages[at];
    if (e.key === "ArrowDown") setFocus(Math.min(at + 1, messages.length - 1));
    else if (e.key === "ArrowUp") setFocus(Math.max(at - 1, 0));
    else if (!m) return;
    else if (e.key === "Enter") navigate(href(folder, m.id));
    else if (e.key === "e") void moveMail(mail, m.id, "archive");
    else if (e.key === "#") void deleteMailForever(mail, m.id);
    else if (e.key === "s") void toggleMailStar(mail, m.id);
    else if (e.key === "u") void markRead(mail, m.id, !m.read);
    else if (e.key === "r") setCompose(replyStart(m, null, false, false));
    else return;
    e.preventDefault();
  };
  return (
    <section class="page mail-page">
      <PageHeader purpose={t("Your mailbox and the e-mails sent to leads.")}>
        <button type="button" class="primary" onClick={() => setCompose({ to: [], subject: "" })}>{t("New email")}</button>
      </PageHeader>
      <div class="mail-layout">
        <Folders mail={mail} folder={folder} counts={counts} />
        <div class="mail-list-column">
          <input type="search" class="mail-filter" aria-label={t("Filter messages")} placeholder={t("Filter messages")} value={query} onInput={(e) => setQuery(e.currentTarget.value)} />
          {messages.length === 0 ? (
            <p class="mail-empty">{t("No messages here.")}</p>
          ) : (
            <VirtualList
              class="mail-list"
              label={folderLabel(folder)}
              count={messages.length}
              rowHeight={ROW_HEIGHT}
              resetKey={`${folder}|${query}`}
              focusIndex={at}
              activeId={messages[at] ? `mail-row-${messages[at]!.id}` : undefined}
              onKeyDown={onKey}
              row={(i) => <Row m={messages[i]!} mail={mail} active={messages[i]!.id === openId || i === at} onOpen={() => { setFocus(i); navigate(href(folder, messages[i]!.id)); }} />}
            />
          )}
        </div>
        {open ? <Reading mail={mail} m={open} onCompose={setCompose} /> : <p class="mail-reading mail-empty">{t("Choose a message to read it.")}</p>}
      </div>
      {compose && <Composer mail={mail} start={compose} onClose={() => setCompose(null)} />}
    </section>
  );
}
