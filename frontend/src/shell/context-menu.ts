import { closestAnchor, staysInPage } from "../bridge/links.ts";

function isEditableTarget(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag === "INPUT") {
    const type = (el as HTMLInputElement).type;
    return !["button", "submit", "reset", "checkbox", "radio", "range", "color", "file", "image"].includes(type);
  }
  return (el as HTMLElement).isContentEditable === true;
}

/**
 * The browser's own menu only where it helps: in text fields, over selected
 * text and, in a plain browser, on links that lead elsewhere.
 */
export function suppressContextMenu(win: Window, opts: { desktop: boolean }): () => void {
  const onMenu = (event: MouseEvent) => {
    const target = event.target instanceof Element ? event.target : null;
    if (isEditableTarget(target)) return;
    const selection = win.getSelection()?.toString() ?? "";
    if (selection.trim() !== "") return;
    if (!opts.desktop) {
      const anchor = closestAnchor(event);
      if (anchor && !staysInPage(anchor, "\u0000")) return;
    }
    event.preventDefault();
  };
  win.addEventListener("contextmenu", onMenu);
  return () => win.removeEventListener("contextmenu", onMenu);
}
