import { signal } from "@preact/signals";
import { embedAllows, formatLocation, resolveHash, type Location } from "./router.ts";

export const location = signal<Location>({ path: "/dashboard", query: "" });

let embedMode = false;

function currentHashText(win: Window): string {
  const raw = win.location.hash.startsWith("#") ? win.location.hash.slice(1) : win.location.hash;
  try {
    return decodeURI(raw);
  } catch {
    return raw;
  }
}

function write(win: Window, loc: Location, replace: boolean): void {
  const url = "#" + encodeURI(formatLocation(loc));
  if (replace) win.history.replaceState(win.history.state, "", url);
  else win.history.pushState(null, "", url);
}

/** Reads the address, normalises it (replacing the address when that changed it) and publishes it. */
export function syncFromAddress(win: Window = window): void {
  let loc = resolveHash(win.location.hash);
  if (embedMode && !embedAllows(loc.path)) loc = { path: "/dashboard", query: "" };
  if (formatLocation(loc) !== currentHashText(win)) write(win, loc, true);
  const cur = location.value;
  if (cur.path !== loc.path || cur.query !== loc.query) location.value = loc;
}

export function startNavigation(win: Window, opts: { embed: boolean }): () => void {
  embedMode = opts.embed;
  syncFromAddress(win);
  const follow = () => syncFromAddress(win);
  win.addEventListener("hashchange", follow);
  win.addEventListener("popstate", follow);
  return () => {
    win.removeEventListener("hashchange", follow);
    win.removeEventListener("popstate", follow);
  };
}

/** Goes to a location ("/path?query"); the same location does nothing. */
export function navigate(to: string, opts: { replace?: boolean } = {}, win: Window = window): void {
  const loc = resolveHash(to);
  const cur = location.value;
  if (loc.path === cur.path && loc.query === cur.query) return;
  write(win, loc, opts.replace === true);
  location.value = loc;
}

/** Puts the address back to a location without a new history entry (a page failed to load). */
export function restoreAddress(loc: Location, win: Window = window): void {
  write(win, loc, true);
  location.value = loc;
}
