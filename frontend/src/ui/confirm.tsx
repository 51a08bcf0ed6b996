// The one way the interface asks before it does something that can't be
// taken back: a title, a line on what it means, and two buttons. Focus stays
// in the question until it is answered; Escape is "no".

import { signal } from "@preact/signals";
import { useLayoutEffect, useRef } from "preact/hooks";
import { t } from "../i18n/i18n.ts";
import "./confirm.css";
import { keepTabInside } from "./focus-trap.ts";

export interface ConfirmOptions {
  title: string;
  description?: string;
  confirmLabel: string;
  cancelLabel?: string;
  /** A destructive action: its button is drawn as a warning and focus starts on "no". */
  danger?: boolean;
  /** Names the confirm button (for tests and for the scans that use it). */
  name?: string;
}

interface Question extends ConfirmOptions {
  answer(yes: boolean): void;
  /** What had focus when the question was asked: it gets it back. */
  opener: HTMLElement | null;
}

const asked = signal<Question | null>(null);

/** Asks; resolves true when the user confirms. A new question answers the one open before it with "no". */
export function confirmDialog(options: ConfirmOptions): Promise<boolean> {
  asked.value?.answer(false);
  return new Promise((resolve) => {
    const question: Question = {
      ...options,
      opener: document.activeElement instanceof HTMLElement ? document.activeElement : null,
      answer: (yes) => {
        if (asked.value === question) asked.value = null;
        resolve(yes);
      },
    };
    asked.value = question;
  });
}

/** Where the open question is drawn; mounted once by the layout. */
export function ConfirmHost() {
  const q = asked.value;
  const box = useRef<HTMLDivElement>(null);
  // Before the first paint: a key pressed the moment the box appears must already reach it.
  useLayoutEffect(() => {
    if (!q) return;
    const before = q.opener;
    box.current?.querySelector<HTMLElement>(q.danger ? ".confirm-cancel" : ".confirm-yes")?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        q.answer(false);
      } else {
        keepTabInside(e, box.current);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      if (before?.isConnected) before.focus();
    };
  }, [q]);
  if (!q) return null;
  return (
    <div class="confirm-backdrop" onClick={(e) => e.target === e.currentTarget && q.answer(false)}>
      <div ref={box} class="confirm" role="alertdialog" aria-modal="true" aria-labelledby="confirm-title" aria-describedby={q.description ? "confirm-text" : undefined}>
        <h2 id="confirm-title">{q.title}</h2>
        {q.description && <p id="confirm-text">{q.description}</p>}
        <div class="row-actions">
          <button type="button" class={`button confirm-yes ${q.danger ? "danger" : "primary"}`} name={q.name} onClick={() => q.answer(true)}>
            {q.confirmLabel}
          </button>
          <button type="button" class="button confirm-cancel" onClick={() => q.answer(false)}>
            {q.cancelLabel ?? t("Cancel")}
          </button>
        </div>
      </div>
    </div>
  );
}
