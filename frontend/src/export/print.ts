// Putting a client page on paper or into a file: the browser view's print
// dialog after the page has switched to its print layout, the host's PDF
// export when this version of the desktop program has one, and the plain
// "save page as file" that works everywhere.

import { clock as appClock, sleep, type Clock } from "../lib/clock.ts";
import { downloadText } from "../lib/download.ts";
import { pageName, tooLarge } from "./open-page.ts";

/** Long enough for the print layout to be laid out and painted before the dialog copies it. */
export const PRINT_SETTLE_MS = 300;

export interface PrintEnv {
  clock?: Clock;
  /** The browser's print dialog; `window.print` by default. */
  print?: () => void;
}

/** Switches to the print layout, gives it time to settle, then opens the print dialog. */
export async function printInLayout(enterLayout: () => void, env: PrintEnv = {}): Promise<void> {
  enterLayout();
  await sleep(PRINT_SETTLE_MS, env.clock ?? appClock());
  (env.print ?? (() => window.print()))();
}

export interface PdfEnv {
  /** The host's `SavePdf`, present only when the host offers the `pdfExport` capability. */
  savePdf?: (name: string, html: string) => Promise<string>;
}

/**
 * The name handed to the host: the title as people wrote it, except that an
 * ending which looks like a file extension ("Report 2.0") would be read as
 * one and refused, so its dot gives way to a dash.
 */
export function pdfName(title: string): string {
  const name = title.replace(/\s+/g, " ").trim();
  return name.replace(/\.([A-Za-z0-9]{1,8})$/, (whole, ext: string) => (ext.toLowerCase() === "html" ? whole : `-${ext}`));
}

/**
 * Saves the page as a PDF through the host and returns the saved file's path,
 * or null when the host can't (the caller prints instead). Host failures
 * reject with the host's "code: message" text; a page over the size limit is
 * refused the same way without a call.
 */
export async function savePdf(name: string, html: string, env: PdfEnv): Promise<string | null> {
  if (!env.savePdf) return null;
  if (tooLarge(html)) throw new Error("too_large: the page is over the size limit");
  return env.savePdf(pdfName(name), html);
}

/**
 * "Print / Save as PDF": the print layout first, then the host's PDF export
 * when there is one (its path is returned), else the print dialog (null).
 */
export async function printOrSavePdf(name: string, html: () => string, enterLayout: () => void, env: PdfEnv & PrintEnv): Promise<string | null> {
  if (!env.savePdf) {
    await printInLayout(enterLayout, env);
    return null;
  }
  enterLayout();
  await sleep(PRINT_SETTLE_MS, env.clock ?? appClock());
  return savePdf(name, html(), env);
}

/** Offers the standalone page as an .html download. */
export function savePageAsFile(name: string, html: string, download: typeof downloadText = downloadText): void {
  download(`${pageName(name)}.html`, html, "text/html");
}
