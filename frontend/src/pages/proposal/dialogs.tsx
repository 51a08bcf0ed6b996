// The questions the proposal page asks: when it was sent, what the client
// answered, and the client's own view of it with Accept and Decline.

import { useState } from "preact/hooks";
import { lang, t } from "../../i18n/i18n.ts";
import { localDay } from "../../lib/day.ts";
import { quoteOf } from "../../offers/quotes.ts";
import type { DecisionChannel, OfferRecord } from "../../offers/types.ts";
import type { Answer } from "../../proposals/operations.ts";
import { ProposalDocument, type ProposalDocumentProps } from "../../proposals/document/ProposalDocument.tsx";
import { MAX_NAME, MAX_NOTE } from "../../proposals/records.ts";
import { Dialog } from "../../ui/Dialog.tsx";

/** A picked calendar day as a time: now for today, else that day at noon (never after now). */
export function dayToTime(value: string, now: number): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m || value === localDay(now)) return now;
  return Math.min(now, new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12).getTime());
}

function Buttons({ submit, name, onClose }: { submit: string; name: string; onClose(): void }) {
  return (
    <div class="row-actions">
      <button type="submit" class="button primary" name={name}>
        {submit}
      </button>
      <button type="button" class="button" onClick={onClose}>
        {t("Cancel")}
      </button>
    </div>
  );
}

export function MarkSentDialog({ now, onDone, onClose }: { now: number; onDone(at: number): void; onClose(): void }) {
  const [day, setDay] = useState(localDay(now));
  return (
    <Dialog title={t("Mark as sent")} onClose={onClose}>
      <form
        class="form"
        onSubmit={(e) => {
          e.preventDefault();
          onDone(dayToTime(day, now));
        }}
      >
        <label>
          <span>{t("Sent on")}</span>
          <input name="sent-day" type="date" max={localDay(now)} value={day} onInput={(e) => setDay(e.currentTarget.value)} />
        </label>
        <Buttons submit={t("Mark as sent")} name="mark-sent-save" onClose={onClose} />
      </form>
    </Dialog>
  );
}

const CHANNELS: ReadonlyArray<readonly [DecisionChannel, string]> = [
  ["email", "By email"],
  ["phone", "By phone"],
  ["in_person", "In person"],
  ["other", "Other"],
];

export function AnswerDialog({ now, offer, optionId, currency, onDone, onClose }: {
  now: number;
  offer: OfferRecord | undefined;
  optionId: string;
  currency: string;
  onDone(answer: Answer): void;
  onClose(): void;
}) {
  const [outcome, setOutcome] = useState<"accepted" | "declined">("accepted");
  const [day, setDay] = useState(localDay(now));
  const [by, setBy] = useState("");
  const [via, setVia] = useState<DecisionChannel>("email");
  const [note, setNote] = useState("");
  const [option, setOption] = useState(optionId);
  const submit = (e: Event) => {
    e.preventDefault();
    onDone({ outcome, at: dayToTime(day, now), by, via, note, ...(outcome === "accepted" && option ? { optionId: option } : {}) });
  };
  return (
    <Dialog title={t("Record answer")} onClose={onClose}>
      <form class="form" onSubmit={submit}>
        <fieldset class="choice-row">
          <legend>{t("Answer")}</legend>
          <label>
            <input type="radio" name="answer-outcome" value="accepted" checked={outcome === "accepted"} onChange={() => setOutcome("accepted")} /> {t("Accepted")}
          </label>
          <label>
            <input type="radio" name="answer-outcome" value="declined" checked={outcome === "declined"} onChange={() => setOutcome("declined")} /> {t("Declined")}
          </label>
        </fieldset>
        <label>
          <span>{t("Date")}</span>
          <input name="answer-day" type="date" max={localDay(now)} value={day} onInput={(e) => setDay(e.currentTarget.value)} />
        </label>
        <label>
          <span>{t("Who answered")}</span>
          <input name="answer-by" maxLength={MAX_NAME} value={by} onInput={(e) => setBy(e.currentTarget.value)} />
        </label>
        <label>
          <span>{t("How")}</span>
          <select name="answer-via" value={via} onChange={(e) => setVia(e.currentTarget.value as DecisionChannel)}>
            {CHANNELS.map(([value, label]) => (
              <option key={value} value={value}>
                {t(label)}
              </option>
            ))}
          </select>
        </label>
        {outcome === "accepted" && offer && offer.paymentOptions.length > 1 && (
          <label>
            <span>{t("Way to pay")}</span>
            <select name="answer-option" value={option} onChange={(e) => setOption(e.currentTarget.value)}>
              {offer.paymentOptions.map((o) => (
                <option key={o.id} value={o.id}>
                  {quoteOf(offer, o, lang.value, currency).label}
                </option>
              ))}
            </select>
          </label>
        )}
        <label>
          <span>{t("Note")}</span>
          <textarea name="answer-note" rows={3} maxLength={MAX_NOTE} value={note} onInput={(e) => setNote(e.currentTarget.value)} />
        </label>
        <Buttons submit={t("Record answer")} name="answer-save" onClose={onClose} />
      </form>
    </Dialog>
  );
}

/** The proposal as the client would meet it, with the answers they could give. */
export function PreviewDialog({ props, open, onAccept, onDecline, onClose }: {
  props: ProposalDocumentProps;
  /** Whether it still waits for an answer. */
  open: boolean;
  onAccept(name: string): void;
  onDecline(): void;
  onClose(): void;
}) {
  const [asking, setAsking] = useState(false);
  const [name, setName] = useState("");
  return (
    <Dialog title={t("Preview as client")} onClose={onClose} class="proposal-preview-dialog">
      <p class="muted small">{t("This is what your client sees. Answers given here are simulated and recorded as such.")}</p>
      <div class="proposal-paper">
        <ProposalDocument {...props} />
      </div>
      {open && !asking && (
        <div class="row-actions">
          <button type="button" class="button primary" name="preview-accept" onClick={() => setAsking(true)}>
            {t("Accept")}
          </button>
          <button type="button" class="button" name="preview-decline" onClick={onDecline}>
            {t("Decline")}
          </button>
        </div>
      )}
      {open && asking && (
        <form
          class="form"
          onSubmit={(e) => {
            e.preventDefault();
            if (name.trim()) onAccept(name);
          }}
        >
          <label>
            <span>{t("Your name")}</span>
            <input name="preview-name" maxLength={MAX_NAME} value={name} autofocus onInput={(e) => setName(e.currentTarget.value)} />
          </label>
          <Buttons submit={t("Accept proposal")} name="preview-accept-save" onClose={() => setAsking(false)} />
        </form>
      )}
    </Dialog>
  );
}
