import { useEffect, useLayoutEffect, useState } from "preact/hooks";
import { formatDate, t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { localDay } from "../../lib/day.ts";
import { meetingTimes } from "../../calls/hours.ts";
import { OUTCOMES, outcomeHint, outcomeLabel, type Outcome, type OutcomeArgs } from "../../calls/outcomes.ts";
import { MAX_NOTE } from "../businesses/edits.ts";

/** What the panel hands over when the user saves; the business is the page's. */
export type OutcomeChoice = Omit<OutcomeArgs, "businessId">;

function clockText(sec: number): string {
  const m = Math.floor(sec / 60);
  const s = sec % 60;
  return `${m}:${String(s).padStart(2, "0")}`;
}

/** A running call's length: started by the user, counted on the app's clock. */
function CallTimer({ startedAt, onStart, onStop }: { startedAt: number | null; onStart: () => void; onStop: () => void }) {
  const [, tick] = useState(0);
  useEffect(() => {
    if (startedAt === null) return;
    const c = clock();
    let id = c.setTimeout(function again() {
      tick((n) => n + 1);
      id = c.setTimeout(again, 1000);
    }, 1000);
    return () => c.clearTimeout(id);
  }, [startedAt]);
  const sec = startedAt === null ? 0 : Math.max(0, Math.floor((clock().now() - startedAt) / 1000));
  return (
    <div class="call-timer">
      <span class="call-time" aria-label={t("Call length")}>{clockText(sec)}</span>
      {startedAt === null ? (
        <button type="button" class="button" onClick={onStart}>{t("Start timer")}</button>
      ) : (
        <button type="button" class="button" onClick={onStop}>{t("Stop timer")}</button>
      )}
    </div>
  );
}

/** A "datetime-local" value for a time, in local time. */
function localInput(ms: number): string {
  const d = new Date(ms);
  return `${localDay(ms)}T${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

function MeetingPicker({ value, onPick }: { value: number | undefined; onPick: (at: number | undefined) => void }) {
  const [times] = useState(() => meetingTimes(clock().now()));
  return (
    <fieldset class="call-meeting">
      <legend>{t("When is the meeting?")}</legend>
      <div class="call-chips">
        {times.map((at) => (
          <button type="button" key={at} class={`chip${value === at ? " on" : ""}`} aria-pressed={value === at} onClick={() => onPick(at)}>
            {formatDate(at, true)}
          </button>
        ))}
      </div>
      <label class="call-custom">
        {t("Another time")}
        <input
          type="datetime-local"
          name="meeting-at"
          value={value !== undefined && !times.includes(value) ? localInput(value) : ""}
          onInput={(e) => {
            const at = new Date(e.currentTarget.value).getTime();
            onPick(Number.isFinite(at) ? at : undefined);
          }}
        />
      </label>
    </fieldset>
  );
}

export interface OutcomePanelProps {
  outcome: Outcome | null;
  onOutcome: (o: Outcome) => void;
  onSave: (choice: OutcomeChoice) => void;
}

/** The seven outcomes on keys 1–7, notes, and what the chosen one needs; Ctrl+Enter saves. */
export function OutcomePanel({ outcome, onOutcome, onSave }: OutcomePanelProps) {
  const [notes, setNotes] = useState("");
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [stoppedSec, setStoppedSec] = useState<number | null>(null);
  const [meetingAt, setMeetingAt] = useState<number | undefined>(undefined);
  const [markLost, setMarkLost] = useState(false);
  const elapsed = () => (startedAt === null ? stoppedSec : Math.floor((clock().now() - startedAt) / 1000));
  const save = () => {
    if (!outcome) return;
    const durationSec = elapsed();
    onSave({ outcome, notes, ...(durationSec !== null ? { durationSec } : {}), ...(outcome === "meeting" && meetingAt !== undefined ? { meetingAt } : {}), markLost: outcome === "not_interested" && markLost });
  };
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        save();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });
  return (
    <section class="call-outcome" aria-label={t("Outcome")}>
      <h2>{t("How did it go?")}</h2>
      <CallTimer
        startedAt={startedAt}
        onStart={() => {
          setStoppedSec(null);
          setStartedAt(clock().now());
        }}
        onStop={() => {
          setStoppedSec(elapsed());
          setStartedAt(null);
        }}
      />
      <div class="call-outcomes" role="radiogroup" aria-label={t("Outcome")}>
        {OUTCOMES.map((o, i) => (
          <button type="button" role="radio" key={o} data-outcome={o} aria-checked={outcome === o} class={`call-choice${outcome === o ? " on" : ""}`} onClick={() => onOutcome(o)}>
            <kbd>{i + 1}</kbd>
            <span class="call-choice-label">{outcomeLabel(o)}</span>
            <span class="call-choice-hint">{outcomeHint(o)}</span>
          </button>
        ))}
      </div>
      {outcome === "meeting" && <MeetingPicker value={meetingAt} onPick={setMeetingAt} />}
      {outcome === "not_interested" && (
        <label class="call-switch">
          <input type="checkbox" name="mark-lost" checked={markLost} onChange={(e) => setMarkLost(e.currentTarget.checked)} />
          {t("Mark the lead as lost")}
        </label>
      )}
      <textarea
        name="call-notes"
        rows={3}
        maxLength={MAX_NOTE}
        placeholder={t("Notes from the call")}
        aria-label={t("Notes from the call")}
        value={notes}
        onInput={(e) => setNotes(e.currentTarget.value)}
      />
      <div class="row-actions">
        <button type="button" class="button primary" disabled={!outcome} onClick={save}>
          {t("Save outcome")} <kbd>Ctrl+Enter</kbd>
        </button>
      </div>
    </section>
  );
}
