// A message's body on the mail page: HTML only ever inside the safe frame,
// with remote images held behind the privacy bar; plain text as words with
// its web addresses as links. Every link goes through one door.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import type { OpenedBody } from "../../mail/bodies.ts";
import type { MailService } from "../../mail/service.ts";
import { attachMailFrame, MAIL_FRAME_ATTRIBUTE, MAIL_FRAME_SANDBOX, mailFrameDocument, routeLink, senderKey, type FrameHandlers } from "../../mail/view/frame.ts";
import { textParts } from "../../mail/view/plain.ts";
import { app } from "../../shell/app-context.ts";

export function linkHandlers(onCompose: (mailto: string) => void, status?: (url: string) => void): FrameHandlers {
  return {
    openExternal: (url) => {
      const bridge = app().bridge;
      if (bridge) bridge.openExternal(url);
      else window.open(url, "_blank", "noopener,noreferrer");
    },
    compose: onCompose,
    ...(status ? { status } : {}),
  };
}

interface Props {
  mail: MailService;
  messageId: string;
  sender: string;
  body: OpenedBody;
  onCompose(mailto: string): void;
}

function PlainBody({ text, handlers }: { text: string; handlers: FrameHandlers }) {
  return (
    <pre class="mail-plain" dir="auto">
      {textParts(text).map((part, i) =>
        "href" in part ? (
          <a key={i} href={part.href} onClick={(e) => { e.preventDefault(); routeLink(part.href, handlers); }} onMouseEnter={() => handlers.status?.(part.href)} onMouseLeave={() => handlers.status?.("")}>
            {part.text}
          </a>
        ) : (
          part.text
        ),
      )}
    </pre>
  );
}

export function MessageBody({ mail, messageId, sender, body, onCompose }: Props) {
  const [shownFor, setShownFor] = useState<string | null>(null);
  const [status, setStatus] = useState("");
  const frame = useRef<HTMLIFrameElement>(null);
  const always = mail.prefs.value.imagesFrom.includes(senderKey(sender));
  const show = always || shownFor === messageId;
  const handlers = linkHandlers(onCompose, setStatus);
  const made = useMemo(() => (body.html ? mailFrameDocument(body.html, show) : null), [body.html, show]);
  const detach = useRef<() => void>(() => {});
  useEffect(() => () => detach.current(), []);
  const onLoad = () => {
    detach.current();
    if (frame.current) detach.current = attachMailFrame(frame.current, handlers);
  };
  return (
    <div class="mail-body">
      {made && made.remoteImages > 0 && !show && (
        <div class="mail-privacy" role="note">
          <span>{t("Images from the web are hidden to protect your privacy.")}</span>
          <button type="button" onClick={() => setShownFor(messageId)}>{t("Show images")}</button>
          <button type="button" onClick={() => mail.setPrefs({ imagesFrom: [...mail.prefs.value.imagesFrom, senderKey(sender)] })}>
            {t("Always show images from {0}", sender)}
          </button>
        </div>
      )}
      {made ? (
        <iframe
          ref={frame}
          key={`${messageId}:${show}`}
          class="mail-frame"
          title={t("Message")}
          sandbox={MAIL_FRAME_SANDBOX}
          referrerpolicy="no-referrer"
          {...{ [MAIL_FRAME_ATTRIBUTE]: "" }}
          srcdoc={made.srcdoc}
          onLoad={onLoad}
        />
      ) : (
        <PlainBody text={body.text} handlers={handlers} />
      )}
      <div class="mail-status-line" aria-live="off">{status}</div>
    </div>
  );
}
