// One market report: the editor on the left, the document as the client will
// read it on the right (always on white paper), and the ways to get it out.

import { useEffect, useMemo, useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { figuresOf, reportData, reportLang } from "../../report/build.ts";
import { ReportDocument, type ReportDocumentProps } from "../../report/document/ReportDocument.tsx";
import { exportReportHtml, REPORT_CSS } from "../../report/document/export.ts";
import { openInBrowser, printOrSave, PrintLayer, saveAsFile, type ClientDocument } from "../../export/document-actions.tsx";
import { reportById } from "../../report/records.ts";
import { ReportRefresher } from "../../report/refresh.ts";
import { rewrite, rewriteAvailable } from "../../report/rewrite.ts";
import type { ReportRecord } from "../../report/types.ts";
import { app, toast } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import type { PageProps } from "../../shell/page-props.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import { askToDelete, change, currentDoc, duplicateAndOpen, now, writeBody } from "./actions.ts";
import { Editor } from "./Editor.tsx";
import "./report.css";

const REPORTS = "#/builder?tab=reports";

function NotFound() {
  return (
    <section class="page report-missing">
      <PageHeader purpose={t("Report not found")} />
      <div class="empty-state" role="status">
        <p class="empty-title">{t("This report doesn’t exist")}</p>
        <p>{t("It may have been deleted.")}</p>
        <a class="button" href={REPORTS}>
          {t("Back to reports")}
        </a>
      </div>
    </section>
  );
}

/** The copy of the address a report will have once reports can be shared. */
async function copyLink(id: string): Promise<void> {
  const link = `/reports/${encodeURIComponent(id)}`;
  try {
    await navigator.clipboard.writeText(link);
    toast(t("Link copied — not live yet"));
  } catch {
    toast(t("Couldn’t copy the link"), { tone: "danger", description: link });
  }
}

function Actions({ props, busy, onRefreshAll }: { props: ReportDocumentProps; busy: boolean; onRefreshAll(): void }) {
  const id = props.report.id;
  return (
    <div class="report-actions" role="toolbar" aria-label={t("Report actions")}>
      <button type="button" class="button primary" name="print" onClick={() => void printOrSave(clientDocument(props), pdfTexts())}>
        {t("Print / Save as PDF")}
      </button>
      <button type="button" class="button" name="open-in-browser" onClick={() => void openInBrowser(clientDocument(props))}>
        {t("Open in browser")}
      </button>
      <button type="button" class="button" name="save-page" onClick={() => saveAsFile(clientDocument(props))}>
        {t("Save page as file")}
      </button>
      <button type="button" class="button" name="refresh-all" disabled={busy} onClick={onRefreshAll}>
        {t("Refresh from data")}
      </button>
      <button type="button" class="button" name="duplicate" onClick={() => duplicateAndOpen(id)}>
        {t("Duplicate")}
      </button>
      <button type="button" class="button" name="copy-link" onClick={() => void copyLink(id)}>
        {t("Copy link (not live yet)")}
      </button>
      <button type="button" class="button danger" name="delete" onClick={() => void askToDelete(id).then((gone) => gone && navigate("/builder?tab=reports"))}>
        {t("Delete")}
      </button>
    </div>
  );
}

/** The report as its ways out hand it on. */
function clientDocument(props: ReportDocumentProps): ClientDocument {
  return { title: props.report.title, html: () => exportReportHtml(props), view: <ReportDocument {...props} /> };
}

const pdfTexts = () => ({ tooLarge: t("This report is too large to save as a PDF."), failed: t("The report couldn’t be turned into a PDF.") });

function notesOf(report: ReportRecord, hasMarket: boolean, scanMissing: boolean): string[] {
  const notes: string[] = [];
  if (!hasMarket) notes.push(t("This report’s market was removed, so its sections have nothing to say. Its texts stay as they were written."));
  else if (scanMissing) notes.push(t("The scan this report was built from was deleted, so it now uses every business of the market."));
  return notes;
}

function useRefresher(setPhase: (phase: string | null) => void): ReportRefresher {
  return useMemo(
    () =>
      new ReportRefresher({
        doc: currentDoc,
        change,
        now,
        write: writeBody,
        toast,
        aiAvailable: rewriteAvailable,
        rewrite,
        figures: (doc, report) => figuresOf(reportData(doc, report, now())),
        hasMarket: (doc, report) => reportData(doc, report, now()).market !== undefined,
        progress: setPhase,
      }),
    [],
  );
}

export default function ReportPage({ params }: PageProps) {
  const doc = app().store.current.value.doc;
  const report = reportById(doc, params.id ?? "");
  const [phase, setPhase] = useState<string | null>(null);
  const refresher = useRefresher(setPhase);
  useEffect(() => () => refresher.cancel(), [refresher]);
  if (!report) return <NotFound />;
  const { market, stats, scanMissing } = reportData(doc, report, now());
  const props: ReportDocumentProps = { report, market, stats, lang: reportLang(report), now: now() };
  const busy = phase !== null;
  return (
    <section class="page report-page">
      <style>{REPORT_CSS}</style>
      <header class="report-top">
        <a class="back-link" href={REPORTS}>
          {t("Reports")}
        </a>
        <h1>{report.title || t("Untitled report")}</h1>
        <Actions props={props} busy={busy} onRefreshAll={() => void refresher.refreshAll(report.id)} />
        {phase && (
          <p class="note report-progress" role="status">
            {phase}{" "}
            <button type="button" class="button small" onClick={() => refresher.cancel()}>
              {t("Cancel")}
            </button>
          </p>
        )}
      </header>
      <div class="report-split">
        <Editor report={report} busy={busy} onRefresh={(sectionId) => void refresher.refreshSection(report.id, sectionId)} notes={notesOf(report, market !== undefined, scanMissing)} />
        <div class="report-preview" aria-label={t("Preview")}>
          <ReportDocument {...props} />
        </div>
      </div>
      <PrintLayer />
    </section>
  );
}
