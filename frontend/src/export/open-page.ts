// Showing a page the program made (a report, a proposal, a website draft) in
// the user's own browser. In the desktop window the host writes it to its
// private page folder and opens it; in a plain browser it opens in a new tab
// as an in-memory document that may run no script.

import type { InjectedHost } from "../bridge/contract.ts";
import { methods } from "../bridge/host.ts";
import { t } from "../i18n/i18n.ts";
import type { Clock } from "../lib/clock.ts";
import type { ToastOptions } from "../shell/app-context.ts";

/** The host refuses larger pages; the interface refuses them first, without a call. */
export const MAX_PAGE = 33_554_432;
const MAX_NAME = 48;
/** How long a page opened in a plain browser's tab stays in memory. */
const RELEASE_AFTER_MS = 60_000;
/** A page opened in a plain browser may run no script, whatever it holds. */
export const NO_SCRIPT_POLICY = `<meta http-equiv="Content-Security-Policy" content="script-src 'none'; object-src 'none'">`;

const TRANSLITERATED: Readonly<Record<string, string>> = { æ: "ae", œ: "oe", ß: "ss", ø: "o" };

/** The name a page is saved under: plain lower-case words joined by "-", at most 48 characters, "page" when nothing is left. */
export function pageName(name: string): string {
  const reduced = name
    .trim()
    .replace(/\.html?$/i, "")
    .toLowerCase()
    .replace(/[æœßø]/g, (c) => TRANSLITERATED[c]!)
    .normalize("NFD")
    .replace(/\p{M}+/gu, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, MAX_NAME)
    .replace(/-+$/, "");
  return reduced || "page";
}

/** Whether a page is over the limit in characters or in UTF-8 bytes. */
export function tooLarge(html: string): boolean {
  if (html.length > MAX_PAGE) return true;
  // Each character takes at most 3 bytes (4 for a pair, which is 2 characters): count only when it could matter.
  return html.length * 3 > MAX_PAGE && new TextEncoder().encode(html).length > MAX_PAGE;
}

/** The failure word of a host error text: the word before the first colon, else "failed". */
export function failureCode(error: unknown): string {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : "";
  const colon = text.indexOf(":");
  const word = colon > 0 ? text.slice(0, colon).trim() : "";
  return /^[a-z_]+$/.test(word) ? word : "failed";
}

export function failureMessage(code: string): string {
  switch (code) {
    case "too_large":
      return t("This page is too large to open in the browser. Export it as a file instead.");
    case "write_failed":
      return t("Brindlemoor couldn’t save the page to open it. Check the free space on this computer, then try again.");
    case "open_failed":
      return t("Windows didn’t open a browser for the page. Export it as a file instead.");
    default:
      return t("This page couldn’t be opened.");
  }
}

/** The page with the no-script policy placed right after its leading doctype, html and head tags. */
export function withNoScriptPolicy(html: string): string {
  const lead = /^(?:\s*<!doctype[^>]*>)?(?:\s*<html(?:\s[^>]*)?>)?(?:\s*<head(?:\s[^>]*)?>)?/i.exec(html)?.[0] ?? "";
  return lead + NO_SCRIPT_POLICY + html.slice(lead.length);
}

export interface OpenEnv {
  host: InjectedHost | null;
  clock: Clock;
  toast(text: string, options: ToastOptions): void;
  /** Opens an address in a new tab (plain browser only). */
  openTab(url: string): void;
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
}

/** Opens a page in the user's browser, or says why it couldn't. */
export async function openPage(name: string, html: string, env: OpenEnv): Promise<void> {
  const fail = (code: string) => env.toast(t("Couldn’t open the page"), { tone: "danger", description: failureMessage(code) });
  if (env.host) {
    const bound = methods(env.host, ["OpenHtml"]);
    if (!bound) {
      env.toast(t("Opening pages in the browser needs the latest Brindlemoor Windows app."), { tone: "danger" });
      return;
    }
    if (tooLarge(html)) return fail("too_large");
    try {
      await bound.OpenHtml(pageName(name), html);
    } catch (error) {
      fail(failureCode(error));
    }
    return;
  }
  const url = env.createObjectURL(new Blob([withNoScriptPolicy(html)], { type: "text/html;charset=utf-8" }));
  env.openTab(url);
  env.clock.setTimeout(() => env.revokeObjectURL(url), RELEASE_AFTER_MS);
}
