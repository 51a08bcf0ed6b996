// Keeps Tab and Shift+Tab inside a modal box, so keyboard users can't wander
// into the page behind it while it waits for an answer.

export const FOCUSABLE =
  "button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

/** Handles Tab inside `box`; true when it moved focus itself. */
export function keepTabInside(e: KeyboardEvent, box: HTMLElement | null): boolean {
  if (e.key !== "Tab" || !box) return false;
  const items = [...box.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (items.length === 0) return false;
  const first = items[0]!;
  const last = items[items.length - 1]!;
  const active = document.activeElement;
  if (box.contains(active) && !(e.shiftKey && active === first) && !(!e.shiftKey && active === last)) return false;
  e.preventDefault();
  (e.shiftKey ? last : first).focus();
  return true;
}
