// The left side of a report page: the cover's words, the brand, and the
// sections (on or off, title, text, refresh, order). Typing is kept on the
// page and saved a moment after it stops, so the document beside it follows
// without a workspace change on every key.

import { useEffect, useRef, useState } from "preact/hooks";
import { t, type Lang } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { moveSection, updateReport, updateSection, type ReportChange, type SectionChange } from "../../report/operations.ts";
import { MAX_BODY, MAX_PREPARED_FOR, MAX_TITLE } from "../../report/records.ts";
import type { ReportRecord, SectionRecord } from "../../report/types.ts";
import { ACCENTS } from "../../store/branding.ts";
import { change, now } from "./actions.ts";

/** How long after the last key a typed text is saved. */
export const TYPING_SAVE_MS = 400;
const MAX_BRAND_TEXT = 80;

export function changeReport(id: string, c: ReportChange): void {
  change((doc) => updateReport(doc, id, c, now()));
}

function changeSection(id: string, sectionId: string, c: SectionChange): void {
  change((doc) => updateSection(doc, id, sectionId, c, now()));
}

export function moveTo(id: string, sectionId: string, index: number): void {
  change((doc) => moveSection(doc, id, sectionId, index, now()));
}

/**
 * A text field that shows what is typed at once and saves it after a pause,
 * on leaving the field, and when the page goes; a change from elsewhere (undo,
 * refresh) replaces it while the field is not being typed in.
 */
function useTypedText(stored: string, save: (text: string) => void): [string, (text: string) => void, () => void] {
  const [text, setText] = useState(stored);
  const pending = useRef<{ text: string; timer: number } | null>(null);
  const saveRef = useRef(save);
  saveRef.current = save;
  const flush = () => {
    const p = pending.current;
    if (!p) return;
    clock().clearTimeout(p.timer);
    pending.current = null;
    saveRef.current(p.text);
  };
  useEffect(() => {
    if (!pending.current) setText(stored);
  }, [stored]);
  useEffect(() => flush, []);
  const type = (next: string) => {
    setText(next);
    if (pending.current) clock().clearTimeout(pending.current.timer);
    pending.current = { text: next, timer: clock().setTimeout(flush, TYPING_SAVE_MS) };
  };
  return [text, type, flush];
}

function TextField(props: { label: string; name: string; value: string; max: number; multiline?: boolean; rows?: number; save(text: string): void }) {
  const [text, type, flush] = useTypedText(props.value, props.save);
  const common = { name: props.name, value: text, maxLength: props.max, onBlur: flush, onInput: (e: Event) => type((e.currentTarget as HTMLInputElement).value) };
  return (
    <label class="field">
      <span>{props.label}</span>
      {props.multiline ? <textarea rows={props.rows ?? 6} {...common} /> : <input {...common} />}
    </label>
  );
}

function CoverFields({ report }: { report: ReportRecord }) {
  return (
    <fieldset class="editor-group">
      <legend>{t("Cover")}</legend>
      <TextField label={t("Title")} name="title" value={report.title} max={MAX_TITLE} save={(title) => changeReport(report.id, { title })} />
      <TextField label={t("Prepared for")} name="prepared-for" value={report.preparedFor} max={MAX_PREPARED_FOR} save={(preparedFor) => changeReport(report.id, { preparedFor })} />
      <label class="field">
        <span>{t("Report language")}</span>
        <select name="report-lang" value={report.lang ?? ""} onChange={(e) => changeReport(report.id, { lang: e.currentTarget.value as Lang })}>
          {!report.lang && <option value="">{t("Interface language")}</option>}
          <option value="en">English</option>
          <option value="fr">Français</option>
        </select>
      </label>
    </fieldset>
  );
}

function BrandFields({ report }: { report: ReportRecord }) {
  const b = report.branding;
  return (
    <fieldset class="editor-group">
      <legend>{t("Branding")}</legend>
      <label class="check">
        <input type="checkbox" name="white-label" checked={b.whiteLabel} onChange={(e) => changeReport(report.id, { branding: { whiteLabel: e.currentTarget.checked } })} />
        <span>{t("White-label: show your agency instead of Brindlemoor")}</span>
      </label>
      <TextField label={t("Agency name")} name="agency-name" value={b.agencyName ?? ""} max={MAX_BRAND_TEXT} save={(agencyName) => changeReport(report.id, { branding: { agencyName } })} />
      <TextField label={t("Logo text")} name="logo-text" value={b.logoText ?? ""} max={MAX_BRAND_TEXT} save={(logoText) => changeReport(report.id, { branding: { logoText } })} />
      <div class="field" role="radiogroup" aria-label={t("Accent")}>
        <span>{t("Accent")}</span>
        <div class="swatches">
          {ACCENTS.map((colour) => (
            <button
              key={colour}
              type="button"
              role="radio"
              aria-checked={(b.accent ?? ACCENTS[0]) === colour}
              aria-label={colour}
              class="swatch"
              style={{ background: colour }}
              onClick={() => changeReport(report.id, { branding: { accent: colour } })}
            />
          ))}
        </div>
      </div>
    </fieldset>
  );
}

interface SectionProps {
  report: ReportRecord;
  section: SectionRecord;
  index: number;
  busy: boolean;
  onRefresh(sectionId: string): void;
  drag: DragState;
}

interface DragState {
  from: string | null;
  start(id: string): void;
  dropAt(index: number): void;
}

function SectionEditor({ report, section, index, busy, onRefresh, drag }: SectionProps) {
  const last = report.sections.length - 1;
  const onKey = (e: KeyboardEvent) => {
    if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
    e.preventDefault();
    // Moving the item takes its fields out of the page for a moment, which drops focus: give it back.
    const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    moveTo(report.id, section.id, index + (e.key === "ArrowUp" ? -1 : 1));
    requestAnimationFrame(() => focused?.isConnected && document.activeElement !== focused && focused.focus());
  };
  return (
    <li
      class={`section-editor${section.enabled ? "" : " off"}${drag.from === section.id ? " dragging" : ""}`}
      data-kind={section.kind}
      onKeyDown={onKey}
      onDragOver={(e) => drag.from && e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        drag.dropAt(index);
      }}
    >
      <div class="section-head">
        <span
          class="drag-handle"
          draggable
          title={t("Drag to reorder, or use Alt+↑ and Alt+↓")}
          aria-hidden="true"
          onDragStart={(e) => {
            e.dataTransfer?.setData("text/plain", section.id);
            drag.start(section.id);
          }}
        >
          ⠿
        </span>
        <label class="check">
          <input type="checkbox" name="section-enabled" checked={section.enabled} onChange={(e) => changeSection(report.id, section.id, { enabled: e.currentTarget.checked })} />
          <span class="visually-hidden">{t("Include “{0}”", section.title)}</span>
        </label>
        <TextField label={t("Section title")} name="section-title" value={section.title} max={MAX_TITLE} save={(title) => changeSection(report.id, section.id, { title })} />
      </div>
      <TextField label={t("Text")} name="section-body" value={section.body} max={MAX_BODY} multiline rows={section.kind === "map" ? 3 : 6} save={(body) => changeSection(report.id, section.id, { body })} />
      <div class="section-actions">
        <button type="button" class="button small" name="refresh-section" disabled={busy} onClick={() => onRefresh(section.id)}>
          {t("Refresh from data")}
        </button>
        <button type="button" class="button small" aria-label={t("Move “{0}” up", section.title)} disabled={index === 0} onClick={() => moveTo(report.id, section.id, index - 1)}>
          ↑
        </button>
        <button type="button" class="button small" aria-label={t("Move “{0}” down", section.title)} disabled={index === last} onClick={() => moveTo(report.id, section.id, index + 1)}>
          ↓
        </button>
        {section.ai && <span class="muted ai-mark">{t("AI-generated · {0}", section.ai.source)}</span>}
      </div>
    </li>
  );
}

export function Editor({ report, busy, onRefresh, notes }: { report: ReportRecord; busy: boolean; onRefresh(sectionId: string): void; notes: string[] }) {
  const [from, setFrom] = useState<string | null>(null);
  const drag: DragState = {
    from,
    start: setFrom,
    dropAt: (index) => {
      if (from) moveTo(report.id, from, index);
      setFrom(null);
    },
  };
  return (
    <div class="report-editor" onDragEnd={() => setFrom(null)}>
      {notes.map((note) => (
        <p key={note} class="note" role="status">
          {note}
        </p>
      ))}
      <CoverFields report={report} />
      <BrandFields report={report} />
      <fieldset class="editor-group">
        <legend>{t("Sections")}</legend>
        <ol class="section-editors">
          {report.sections.map((s, i) => (
            <SectionEditor key={s.id} report={report} section={s} index={i} busy={busy} onRefresh={onRefresh} drag={drag} />
          ))}
        </ol>
      </fieldset>
    </div>
  );
}
