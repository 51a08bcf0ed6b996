// The composer: recipients checked as they are typed, a subject, and a body
// written in a frame of the same safe kind as the message view (a quoted
// hostile message or pasted HTML never reaches the app document), with the
// day's count and the guards' answer beside the Send button.

import { useMemo, useRef, useState } from "preact/hooks";
import type { MailAddress } from "../../bridge/contract.ts";
import { t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { checkRecipients } from "../../mail/guards.ts";
import { dailyLimitOf } from "../../mail/prefs.ts";
import { SENDER_ADDRESS_HREF } from "../../mail/records.ts";
import { POSTAL_ADDRESS_ERROR, saveDraft } from "../../mail/scheduled.ts";
import { sendMail, type OutgoingMail } from "../../mail/send.ts";
import type { MailService } from "../../mail/service.ts";
import { editorFrameDocument, MAIL_FRAME_SANDBOX } from "../../mail/view/frame.ts";
import { sanitiseMailHtml } from "../../mail/view/sanitise.ts";
import { toast } from "../../shell/app-context.ts";
import { Dialog } from "../../ui/Dialog.tsx";

export type ComposeStart = Omit<OutgoingMail, "html"> & { html?: string };

const addressesOf = (text: string): MailAddress[] => text.split(/[,;\s]+/).map((e) => e.trim()).filter(Boolean).map((email) => ({ email }));
const listText = (list: readonly MailAddress[] | undefined) => (list ?? []).map((a) => a.email).join(", ");

function localInput(ms: number): string {
  const d = new Date(ms - new Date(ms).getTimezoneOffset() * 60_000);
  return d.toISOString().slice(0, 16);
}

export function Composer({ mail, start, onClose }: { mail: MailService; start: ComposeStart; onClose(): void }) {
  const [to, setTo] = useState(listText(start.to));
  const [cc, setCc] = useState(listText(start.cc));
  const [subject, setSubject] = useState(start.subject);
  const [when, setWhen] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const frame = useRef<HTMLIFrameElement>(null);
  const prefs = mail.prefs.value;
  const initial = useMemo(() => {
    const signature = prefs.autoSignature && !start.replyTo ? prefs.signatureHtml : "";
    return editorFrameDocument(`${start.html ?? "<p><br></p>"}${signature}`);
  }, []);
  const recipientProblem = checkRecipients({ to: addressesOf(to), cc: addressesOf(cc) }, prefs.suppressed);
  const count = mail.sentTodayCount();
  const limit = dailyLimitOf(prefs.dailyLimit);

  const bodyHtml = () => sanitiseMailHtml(frame.current?.contentDocument?.body?.innerHTML ?? "", { remoteImages: true }).body;
  const message = (): OutgoingMail => {
    const out: OutgoingMail = { ...start, to: addressesOf(to), cc: addressesOf(cc), subject, html: bodyHtml() };
    if (when) out.scheduledFor = new Date(when).getTime();
    return out;
  };
  const send = async () => {
    setBusy(true);
    setError(null);
    try {
      const record = await sendMail(mail, message());
      toast(record.status === "scheduled" ? t("Email scheduled") : t("Email sent"));
      onClose();
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  const keep = () => {
    saveDraft(mail, message());
    toast(t("Draft saved"));
    onClose();
  };
  const onFrameLoad = () => {
    const body = frame.current?.contentDocument?.body;
    if (body) body.contentEditable = "true";
  };
  return (
    <Dialog title={start.replyTo ? t("Reply") : t("New email")} onClose={onClose} class="mail-composer">
      <label>{t("To")}<input name="to" value={to} onInput={(e) => setTo(e.currentTarget.value)} autoFocus={!to} /></label>
      <label>{t("Cc")}<input name="cc" value={cc} onInput={(e) => setCc(e.currentTarget.value)} /></label>
      {to.trim() && recipientProblem && <p class="mail-field-error" role="status">{recipientProblem}</p>}
      <label>{t("Subject")}<input name="subject" value={subject} onInput={(e) => setSubject(e.currentTarget.value)} /></label>
      <iframe ref={frame} class="mail-editor" title={t("Message")} sandbox={MAIL_FRAME_SANDBOX} referrerpolicy="no-referrer" srcdoc={initial} onLoad={onFrameLoad} />
      <label>{t("Send later")}<input type="datetime-local" name="when" value={when} min={localInput(clock().now())} onInput={(e) => setWhen(e.currentTarget.value)} /></label>
      <p class="mail-sent-today">{t("Sent today: {0} of {1}", count, limit)}</p>
      <div class="confirm-actions mail-send-row">
        {error && (
          <p class="mail-send-error" role="alert">
            {error}
            {error === t(POSTAL_ADDRESS_ERROR) && <> <a href={`#${SENDER_ADDRESS_HREF}`} onClick={onClose}>{t("Add your address")}</a></>}
          </p>
        )}
        <button type="button" onClick={keep} disabled={busy}>{t("Save draft")}</button>
        <button type="button" onClick={onClose}>{t("Cancel")}</button>
        <button type="button" class="primary" onClick={() => void send()} disabled={busy}>{when ? t("Schedule") : t("Send")}</button>
      </div>
    </Dialog>
  );
}
