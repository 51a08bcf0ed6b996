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

function same(a: Location, b: Location): boolean {
  return a.path === b.path && a.query === b.query;
}

// ---- Leaving a page with unsaved work ---------------------------------------

/** Answers whether the page may be left for `to`; a page with unsaved work asks the user. */
export type LeaveGuard = (to: Location) => Promise<boolean>;

let leaveGuard: LeaveGuard | null = null;
let asking = false;

/** Makes `guard` the one consulted before the location changes; returns its removal. */
export function guardLeaving(guard: LeaveGuard): () => void {
  leaveGuard = guard;
  return () => {
    if (leaveGuard === guard) leaveGuard = null;
  };
}

/**
 * Moves to `loc` once the guard agrees. Meanwhile the address shows the page
 * still on screen (the user may have typed or clicked a new one already),
 * and a refusal leaves it so. A second move while the question is open is
 * refused without a second question.
 */
function leaveFor(guard: LeaveGuard, loc: Location, replace: boolean, win: Window): void {
  const here = location.value;
  write(win, here, true);
  if (asking) return;
  asking = true;
  guard(loc)
    .catch(() => false)
    .then((ok) => {
      asking = false;
      if (!ok || !same(location.value, here)) return;
      // The page agreed to be left: its guard is done, even while the next page's code is still loading.
      if (leaveGuard === guard) leaveGuard = null;
      write(win, loc, replace);
      location.value = loc;
    });
}

/** Reads the address, normalises it (replacing the address when that changed it) and publishes it. */
export function syncFromAddress(win: Window = window): void {
  let loc = resolveHash(win.location.hash);
  if (embedMode && !embedAllows(loc.path)) loc = { path: "/dashboard", query: "" };
  const cur = location.value;
  if (leaveGuard && !same(cur, loc)) return leaveFor(leaveGuard, loc, false, win);
  if (formatLocation(loc) !== currentHashText(win)) write(win, loc, true);
  if (!same(cur, loc)) location.value = loc;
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
  if (same(loc, location.value)) return;
  if (leaveGuard) return leaveFor(leaveGuard, loc, opts.replace === true, win);
  write(win, loc, opts.replace === true);
  location.value = loc;
}

/** Puts the address back to a location without a new history entry (a page failed to load). */
export function restoreAddress(loc: Location, win: Window = window): void {
  write(win, loc, true);
  location.value = loc;
}
