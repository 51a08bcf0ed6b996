// Where keyboard and screen-reader users land when the page changes: on its
// heading, so the next Tab starts at the top of the new page, not on `body`.

/** Moves focus to the page's heading, or to the main region when it has none. */
export function focusPage(doc: Document = document): void {
  const main = doc.getElementById("page");
  if (!main) return;
  const target = main.querySelector<HTMLElement>("h1") ?? main;
  if (!target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
  target.focus({ preventScroll: true });
}

/** After a page change: unless the new page already put focus in itself, or a modal box holds it. */
export function focusNewPage(doc: Document = document): void {
  const main = doc.getElementById("page");
  const active = doc.activeElement;
  if (!main || (active && active !== doc.body && main.contains(active))) return;
  if (active?.closest("[aria-modal=true]")) return;
  focusPage(doc);
}
