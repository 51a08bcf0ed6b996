// A narrow window (a small laptop at 200 % zoom, a window dragged thin): the
// menu no longer takes a column of its own but opens over the page and
// closes once a page is chosen, so the page keeps the whole width. The
// user's choice for wide windows (shown or hidden) is kept as it was.

import { signal } from "@preact/signals";
import { prefs, setPrefs } from "./prefs.ts";

/** Below this width (CSS pixels, so zoom counts) the menu opens over the page. */
export const NARROW_QUERY = "(max-width: 720px)";

export const narrow = signal(false);
/** Whether the menu is open over the page in a narrow window. */
const openOver = signal(false);

let watching = false;

/** Follows the window's width; safe to call more than once. */
export function watchWidth(win: Pick<Window, "matchMedia"> | undefined = typeof window === "undefined" ? undefined : window): void {
  if (watching || !win?.matchMedia) return;
  watching = true;
  const query = win.matchMedia(NARROW_QUERY);
  const follow = () => {
    narrow.value = query.matches;
    if (!query.matches) openOver.value = false;
  };
  follow();
  query.addEventListener("change", follow);
}

/** Whether the menu is on screen. */
export function menuShown(): boolean {
  return narrow.value ? openOver.value : !prefs.value.sidebarCollapsed;
}

export function toggleMenu(): void {
  if (narrow.value) openOver.value = !openOver.value;
  else setPrefs({ sidebarCollapsed: !prefs.value.sidebarCollapsed });
}

/** A page was chosen: in a narrow window the menu steps aside. */
export function pageChosen(): void {
  openOver.value = false;
}
