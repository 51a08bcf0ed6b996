// The ways a client document (a report, a proposal) leaves the program, as
// its page offers them: the standalone page in the browser or as a file, and
// the PDF — the host's export when it has one, else the print dialog on the
// print layer, where the document is alone on the page so nothing of the
// program goes to paper.

import { signal } from "@preact/signals";
import type { ComponentChild } from "preact";
import { createPortal } from "preact/compat";
import { useEffect } from "preact/hooks";
import { methods } from "../bridge/host.ts";
import { t } from "../i18n/i18n.ts";
import { clock } from "../lib/clock.ts";
import { app, toast } from "../shell/app-context.ts";
import { failureCode, openPage } from "./open-page.ts";
import { printOrSavePdf, savePageAsFile } from "./print.ts";

/** A document as its page hands it over: a title for file names and its standalone page. */
export interface ClientDocument {
  title: string;
  /** The standalone page; made only when a way out needs it. */
  html(): string;
  /** What the print layer shows: the same component tree as the preview. */
  view: ComponentChild;
}

/** What the PDF failure message says of this kind of document. */
export interface PdfTexts {
  tooLarge: string;
  failed: string;
}

const shownForPrint = signal<ComponentChild | null>(null);

/** Shows `view` alone on the page (null: the program again); the class hides the program at once, before any frame. */
function setPrintLayer(view: ComponentChild | null): void {
  shownForPrint.value = view;
  document.documentElement.classList.toggle("printing-document", view !== null);
}

/** Where a page's document is drawn while it prints; mount once on the page. */
export function PrintLayer() {
  const view = shownForPrint.value;
  // Leaving the page mid-print must not leave the program hidden.
  useEffect(() => () => setPrintLayer(null), []);
  if (view === null) return null;
  return createPortal(<div class="print-layer">{view}</div>, document.body);
}

export function openInBrowser(doc: ClientDocument): Promise<void> {
  return openPage(doc.title, doc.html(), {
    host: app().host,
    clock: clock(),
    toast,
    openTab: (url) => window.open(url, "_blank", "noopener"),
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
  });
}

export function saveAsFile(doc: ClientDocument): void {
  savePageAsFile(doc.title, doc.html());
}

function pdfFailure(error: unknown, texts: PdfTexts): string {
  switch (failureCode(error)) {
    case "too_large":
      return texts.tooLarge;
    case "write_failed":
      return t("Brindlemoor couldn’t save the PDF. Check the free space on this computer, then try again.");
    default:
      return texts.failed;
  }
}

/** "Print / Save as PDF": the print layer, then the host's PDF export, or the print dialog. */
export async function printOrSave(doc: ClientDocument, texts: PdfTexts): Promise<void> {
  const bound = methods(app().host, ["SavePdf"]);
  const view = doc.view;
  try {
    const path = await printOrSavePdf(doc.title, doc.html, () => setPrintLayer(view), {
      clock: clock(),
      ...(bound ? { savePdf: (name: string, html: string) => bound.SavePdf(name, html) } : {}),
    });
    if (path) {
      // The host opens its download folder, not one file: the PDF is the newest thing in it.
      const openDownloads = app().host?.runtime?.openDownloads;
      toast(t("PDF saved"), { description: path.split(/[\\/]/).pop() ?? path, ...(openDownloads ? { action: { label: t("Open folder"), run: () => openDownloads() } } : {}) });
    }
  } catch (error) {
    toast(t("Couldn’t save the PDF"), { tone: "danger", description: pdfFailure(error, texts) });
  } finally {
    if (shownForPrint.value === view) setPrintLayer(null);
  }
}
