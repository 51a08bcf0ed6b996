// A modal form: a titled box over the page that keeps focus inside until it is
// closed, closes on Escape, and gives focus back to what opened it.

import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import "./confirm.css";
import { FOCUSABLE, keepTabInside } from "./focus-trap.ts";

export interface DialogProps {
  title: string;
  onClose(): void;
  children: ComponentChildren;
  /** Extra class of the box, for its width and layout. */
  class?: string;
}

let opened = 0;

export function Dialog({ title, onClose, children, class: extra }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const titleId = useRef(`dialog-title-${++opened}`).current;
  // Before the first paint: a key pressed the moment the box appears must already reach it.
  useLayoutEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.current?.querySelector<HTMLElement>(`[autofocus], ${FOCUSABLE}`)?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        close.current();
      } else {
        keepTabInside(e, box.current);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      if (opener?.isConnected) opener.focus();
    };
  }, []);
  return (
    <div class="confirm-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} class={`confirm dialog${extra ? ` ${extra}` : ""}`} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>{title}</h2>
        {children}
      </div>
    </div>
  );
}
