// Getting a report out of the program: the standalone page in the browser or
// as a file, and the PDF (the host's export when it has one, else the print
// dialog on the print layout). Every path starts from the same page text.

import { signal } from "@preact/signals";
import { methods } from "../../bridge/host.ts";
import { t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { failureCode, openPage } from "../../export/open-page.ts";
import { printOrSavePdf, savePageAsFile } from "../../export/print.ts";
import { exportReportHtml } from "../../report/document/export.ts";
import type { ReportDocumentProps } from "../../report/document/ReportDocument.tsx";
import { app, toast } from "../../shell/app-context.ts";

/** The report shown alone for printing, or null on the normal page. */
export const printing = signal<ReportDocumentProps | null>(null);

/** Puts the page in its print layout (`props`) or back (null); the class hides the program at once, before any frame. */
export function setPrintLayout(props: ReportDocumentProps | null): void {
  printing.value = props;
  document.documentElement.classList.toggle("printing-report", props !== null);
}

function fileNameOf(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

export function openInBrowser(props: ReportDocumentProps): Promise<void> {
  return openPage(props.report.title, exportReportHtml(props), {
    host: app().host,
    clock: clock(),
    toast,
    openTab: (url) => window.open(url, "_blank", "noopener"),
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
  });
}

export function saveAsFile(props: ReportDocumentProps): void {
  savePageAsFile(props.report.title, exportReportHtml(props));
}

function pdfFailure(error: unknown): string {
  switch (failureCode(error)) {
    case "too_large":
      return t("This report is too large to save as a PDF.");
    case "write_failed":
      return t("Brindlemoor couldn’t save the PDF. Check the free space on this computer, then try again.");
    default:
      return t("The report couldn’t be turned into a PDF.");
  }
}

/** "Print / Save as PDF": the print layout, then the host's PDF export, or the print dialog. */
export async function printReport(props: ReportDocumentProps): Promise<void> {
  const bound = methods(app().host, ["SavePdf"]);
  const leave = () => {
    if (printing.value === props) setPrintLayout(null);
  };
  try {
    const path = await printOrSavePdf(props.report.title, () => exportReportHtml(props), () => setPrintLayout(props), {
      clock: clock(),
      ...(bound ? { savePdf: (name: string, html: string) => bound.SavePdf(name, html) } : {}),
    });
    if (path) {
      // The host opens its download folder, not one file: the PDF is the newest thing in it.
      const openDownloads = app().host?.runtime?.openDownloads;
      toast(t("PDF saved"), { description: fileNameOf(path), ...(openDownloads ? { action: { label: t("Open folder"), run: () => openDownloads() } } : {}) });
    }
  } catch (error) {
    toast(t("Couldn’t save the PDF"), { tone: "danger", description: pdfFailure(error) });
  } finally {
    leave();
  }
}
