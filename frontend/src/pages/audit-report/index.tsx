// One website audit: the document as the client will read it (with pitch
// lines for the user), the evidence behind it, "Audit again", and the ways
// out: the print layout and a self-contained page.

import { useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { lang } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { auditor } from "../../audit/app/auditor.ts";
import { AuditDocument, type AuditDocumentProps } from "../../audit/document/AuditDocument.tsx";
import { exportAuditHtml } from "../../audit/document/export.ts";
import { AUDIT_CSS } from "../../audit/document/styles.ts";
import { auditBrand } from "../../audit/ui/branding.ts";
import { Evidence } from "../../audit/ui/Evidence.tsx";
import { LiveChecks } from "../../audit/ui/LiveChecks.tsx";
import type { Diagnosis, DiagnosisSummary } from "../../audit/types.ts";
import { openInBrowser, printOrSave, PrintLayer, type ClientDocument } from "../../export/document-actions.tsx";
import { app, toast } from "../../shell/app-context.ts";
import type { PageProps } from "../../shell/page-props.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import "../../audit/ui/audit.css";

interface Subject {
  diagnosis: Diagnosis | null;
  name: string;
  previous: DiagnosisSummary | null;
  /** The business id, or the typed domain. */
  key: string;
  business: boolean;
}

function entry(table: unknown, key: string): unknown {
  return typeof table === "object" && table !== null && Object.hasOwn(table, key) ? (table as Record<string, unknown>)[key] : null;
}

function subjectOf(doc: WorkspaceDoc, params: Record<string, string>): Subject {
  if (params.domain !== undefined) {
    const domain = params.domain;
    const d = entry(doc.urlAudits, domain) as Diagnosis | null;
    return { diagnosis: d, name: (typeof d?.siteName === "string" && d.siteName) || domain, previous: null, key: domain, business: false };
  }
  const id = params.id ?? "";
  const b = Object.hasOwn(doc.businesses, id) ? doc.businesses[id] : undefined;
  const d = entry(doc.diagnoses, id) as Diagnosis | null;
  const history = entry(doc.diagnosisHistory, id);
  const previous = Array.isArray(history) && history.length > 0 ? (history[0] as DiagnosisSummary) : null;
  return { diagnosis: b ? d : null, name: b?.name ?? "", previous, key: id, business: true };
}

function again(s: Subject): void {
  const a = auditor();
  const run = s.business ? a.auditBusiness(s.key, { fresh: true }) : a.auditAddress(s.diagnosis?.website ?? s.key, { fresh: true });
  void run.then((d) => {
    if (!d) toast(t("The audit was stopped. Nothing was saved."));
  });
}

function NotFound() {
  return (
    <section class="page">
      <PageHeader purpose={t("The findings and grade of one website audit.")} />
      <div class="empty-state" role="status">
        <p class="empty-title">{t("This audit doesn’t exist")}</p>
        <a class="button" href="#/tools/audit">
          {t("Website audit")}
        </a>
      </div>
    </section>
  );
}

export default function AuditReport({ params }: PageProps) {
  const [pitches, setPitches] = useState(false);
  const doc = app().store.current.value.doc;
  const s = subjectOf(doc, params);
  const view = auditor().liveView(s.key);
  if (!s.diagnosis && !view) return <NotFound />;
  const { brand, accent } = auditBrand();
  const base = s.diagnosis ? { diagnosis: s.diagnosis, name: s.name, previous: s.previous, brand, accent, lang: lang.value, now: clock().now() } : null;
  const client = (p: Omit<AuditDocumentProps, "pitches">): ClientDocument => {
    const props = { ...p, pitches };
    return { title: t("Website audit: {0}", s.name), html: () => exportAuditHtml(props), view: <AuditDocument {...props} /> };
  };
  return (
    <section class="page audit-report">
      <style>{AUDIT_CSS}</style>
      <header class="report-top">
        <a class="back-link" href="#/tools/audit">
          {t("Website audit")}
        </a>
        <h1>{s.name}</h1>
        <div class="audit-report-actions" role="toolbar" aria-label={t("Audit actions")}>
          <button type="button" class="button" name="audit-again" disabled={view !== null} onClick={() => again(s)}>
            {t("Audit again")}
          </button>
          {base && (
            <>
              <button type="button" class="button primary" name="print" onClick={() => void printOrSave(client(base), { tooLarge: t("This audit is too large to save as a PDF."), failed: t("The audit couldn’t be turned into a PDF.") })}>
                {t("Print / Save as PDF")}
              </button>
              <button type="button" class="button" name="open-as-page" onClick={() => void openInBrowser(client(base))}>
                {t("Open as a page")}
              </button>
              <label class="check-row">
                <input type="checkbox" name="with-pitches" checked={pitches} onChange={(e) => setPitches(e.currentTarget.checked)} />
                {t("Include pitch lines")}
              </label>
            </>
          )}
        </div>
      </header>
      {view && <LiveChecks view={view} onStop={() => auditor().stopAudit(s.key)} />}
      {base && (
        <div class="audit-report-body">
          <AuditDocument {...base} pitches={true} />
          <Evidence d={base.diagnosis} />
        </div>
      )}
      <PrintLayer />
    </section>
  );
}
