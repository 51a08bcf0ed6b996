// Getting a proposal out of the program: the standalone page in the browser
// or as a file, and the PDF (the host's export when it has one, else the
// print dialog on the print layout). Every path starts from the same page.

import { signal } from "@preact/signals";
import { methods } from "../../bridge/host.ts";
import { t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { failureCode, openPage } from "../../export/open-page.ts";
import { printOrSavePdf, savePageAsFile } from "../../export/print.ts";
import type { ProposalDocumentProps } from "../../proposals/document/context.ts";
import { exportProposalHtml } from "../../proposals/document/export.ts";
import { app, toast } from "../../shell/app-context.ts";

/** The proposal shown alone for printing, or null on the normal page. */
export const printing = signal<ProposalDocumentProps | null>(null);

export function setPrintLayout(props: ProposalDocumentProps | null): void {
  printing.value = props;
  document.documentElement.classList.toggle("printing-proposal", props !== null);
}

export function openInBrowser(props: ProposalDocumentProps): Promise<void> {
  return openPage(props.proposal.title, exportProposalHtml(props), {
    host: app().host,
    clock: clock(),
    toast,
    openTab: (url) => window.open(url, "_blank", "noopener"),
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
  });
}

export function saveAsFile(props: ProposalDocumentProps): void {
  savePageAsFile(props.proposal.title, exportProposalHtml(props));
}

function pdfFailure(error: unknown): string {
  switch (failureCode(error)) {
    case "too_large":
      return t("This proposal is too large to save as a PDF.");
    case "write_failed":
      return t("Brindlemoor couldn’t save the PDF. Check the free space on this computer, then try again.");
    default:
      return t("The proposal couldn’t be turned into a PDF.");
  }
}

export async function savePdf(props: ProposalDocumentProps): Promise<void> {
  const bound = methods(app().host, ["SavePdf"]);
  try {
    const path = await printOrSavePdf(props.proposal.title, () => exportProposalHtml(props), () => setPrintLayout(props), {
      clock: clock(),
      ...(bound ? { savePdf: (name: string, html: string) => bound.SavePdf(name, html) } : {}),
    });
    if (path) {
      const openDownloads = app().host?.runtime?.openDownloads;
      toast(t("PDF saved"), { description: path.split(/[\\/]/).pop() ?? path, ...(openDownloads ? { action: { label: t("Open folder"), run: () => openDownloads() } } : {}) });
    }
  } catch (error) {
    toast(t("Couldn’t save the PDF"), { tone: "danger", description: pdfFailure(error) });
  } finally {
    if (printing.value === props) setPrintLayout(null);
  }
}
