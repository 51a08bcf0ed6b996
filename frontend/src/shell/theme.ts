import { effect } from "@preact/signals";
import type { DesktopBridge } from "../bridge/desktop-bridge.ts";
import { prefs, type Prefs } from "./prefs.ts";

export type Theme = "dark" | "light";

export function effectiveTheme(preference: Prefs["theme"], systemDark: boolean): Theme {
  if (preference === "dark" || preference === "light") return preference;
  return systemDark ? "dark" : "light";
}

export function reducedMotion(preference: Prefs["reducedMotion"], systemReduced: boolean): boolean {
  if (preference === "on") return true;
  if (preference === "off") return false;
  return systemReduced;
}

type TransitionDocument = Document & { startViewTransition?: (update: () => void) => unknown };

/**
 * Keeps the root attributes for theme, density and motion in step with the
 * preferences and the operating system, live, and tells the window the theme.
 */
export function startTheme(win: Window, bridge: DesktopBridge | null, opts: { embed: boolean }): () => void {
  const root = win.document.documentElement;
  const darkQuery = win.matchMedia?.("(prefers-color-scheme: dark)");
  const motionQuery = win.matchMedia?.("(prefers-reduced-motion: reduce)");
  let first = true;

  const apply = (p: Prefs) => {
    // The embedded preview always follows the system, like its bootstrap did.
    const themePref = opts.embed ? "system" : p.theme;
    const theme = effectiveTheme(themePref, darkQuery?.matches === true);
    const reduced = reducedMotion(p.reducedMotion, motionQuery?.matches === true);
    root.setAttribute("data-density", p.density);
    if (p.reducedMotion === "off") root.setAttribute("data-reduced-motion", "false");
    else if (p.reducedMotion === "on") root.setAttribute("data-reduced-motion", "true");
    else root.removeAttribute("data-reduced-motion");
    bridge?.setTheme(theme);
    if (root.getAttribute("data-theme") !== theme) {
      const set = () => root.setAttribute("data-theme", theme);
      const doc = win.document as TransitionDocument;
      if (!first && !reduced && typeof doc.startViewTransition === "function") doc.startViewTransition(set);
      else set();
    }
    first = false;
  };

  const stop = effect(() => apply(prefs.value));
  const onSystemChange = () => apply(prefs.value);
  darkQuery?.addEventListener?.("change", onSystemChange);
  motionQuery?.addEventListener?.("change", onSystemChange);
  return () => {
    stop();
    darkQuery?.removeEventListener?.("change", onSystemChange);
    motionQuery?.removeEventListener?.("change", onSystemChange);
  };
}
