// The New report dialog: which market, which of its completed scans, and the
// words on the cover. Everything has a sensible default, so "Create report"
// works at once from a scan.

import { useState } from "preact/hooks";
import { formatDate, lang, t } from "../../i18n/i18n.ts";
import { defaultScanId, defaultTitle } from "../../report/operations.ts";
import { MAX_PREPARED_FOR, MAX_TITLE } from "../../report/records.ts";
import { marketById, marketsOf, scansOfMarket, type ScanRecord } from "../../scan/records.ts";
import { app } from "../../shell/app-context.ts";
import { Dialog } from "../../ui/Dialog.tsx";
import { createAndOpen } from "./actions.ts";

export interface NewReportProps {
  marketId?: string;
  scanId?: string;
  onClose(): void;
}

const EVERY_BUSINESS = "";

function scanLabel(scan: ScanRecord): string {
  const when = typeof scan.completedAt === "number" && scan.completedAt > 0 ? formatDate(scan.completedAt) : "";
  const found = typeof scan.found === "number" ? t("{0} found", scan.found) : "";
  return [typeof scan.title === "string" ? scan.title : "", when, found].filter(Boolean).join(" · ");
}

function nameOf(row: { name?: unknown; id: string }): string {
  return typeof row.name === "string" && row.name.trim() ? row.name : row.id;
}

export function NewReportDialog({ marketId, scanId, onClose }: NewReportProps) {
  const doc = app().store.current.value.doc;
  const markets = marketsOf(doc);
  const [market, setMarket] = useState(marketId ?? markets[0]?.id ?? "");
  const [scan, setScan] = useState(scanId ?? defaultScanId(doc, market) ?? EVERY_BUSINESS);
  const chosen = marketById(doc, market);
  const [project, setProject] = useState(typeof chosen?.projectId === "string" ? chosen.projectId : "");
  const [title, setTitle] = useState("");
  const [preparedFor, setPreparedFor] = useState("");
  const completed = scansOfMarket(doc, market).filter((s) => s.status === "completed");

  const pickMarket = (id: string) => {
    setMarket(id);
    setScan(defaultScanId(doc, id) ?? EVERY_BUSINESS);
    const m = marketById(doc, id);
    setProject(typeof m?.projectId === "string" ? m.projectId : "");
  };

  const submit = (e: Event) => {
    e.preventDefault();
    if (!market) return;
    onClose();
    createAndOpen({ marketId: market, scanId: scan || null, title, preparedFor, ...(project ? { projectId: project } : {}) });
  };

  return (
    <Dialog title={t("New report")} onClose={onClose} class="new-report">
      {markets.length === 0 ? (
        <>
          <p>{t("A report is built from a scanned market. Run a scan first.")}</p>
          <div class="row-actions">
            <a class="button primary" href="#/scans/new" onClick={onClose}>
              {t("New scan")}
            </a>
            <button type="button" class="button" onClick={onClose}>
              {t("Cancel")}
            </button>
          </div>
        </>
      ) : (
        <form class="form" onSubmit={submit}>
          <label>
            <span>{t("Market")}</span>
            <select name="report-market" value={market} onChange={(e) => pickMarket(e.currentTarget.value)}>
              {markets.map((m) => (
                <option key={m.id} value={m.id}>
                  {nameOf(m)}
                </option>
              ))}
            </select>
          </label>
          <label>
            <span>{t("Scan")}</span>
            <select name="report-scan" value={scan} onChange={(e) => setScan(e.currentTarget.value)}>
              {completed.map((s) => (
                <option key={s.id} value={s.id}>
                  {scanLabel(s)}
                </option>
              ))}
              <option value={EVERY_BUSINESS}>{t("Every business of the market")}</option>
            </select>
          </label>
          <label>
            <span>{t("Title")}</span>
            <input name="report-title" value={title} maxLength={MAX_TITLE} placeholder={defaultTitle(chosen, lang.value)} onInput={(e) => setTitle(e.currentTarget.value)} />
          </label>
          <label>
            <span>{t("Prepared for")}</span>
            <input name="report-prepared-for" value={preparedFor} maxLength={MAX_PREPARED_FOR} placeholder={t("Internal")} onInput={(e) => setPreparedFor(e.currentTarget.value)} />
          </label>
          <label>
            <span>{t("Project")}</span>
            <select name="report-project" value={project} onChange={(e) => setProject(e.currentTarget.value)}>
              <option value="">{t("No project")}</option>
              {doc.projects.map((p) => (
                <option key={p.id} value={p.id}>
                  {nameOf(p)}
                </option>
              ))}
            </select>
          </label>
          <div class="row-actions">
            <button type="submit" class="button primary" name="create-report">
              {t("Create report")}
            </button>
            <button type="button" class="button" onClick={onClose}>
              {t("Cancel")}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}

/** A "Build report" button that opens the dialog for one market and scan. */
export function BuildReportButton({ marketId, scanId, primary }: { marketId: string; scanId?: string; primary?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" class={`button${primary ? " primary" : ""}`} name="build-report" onClick={() => setOpen(true)}>
        {t("Build report")}
      </button>
      {open && <NewReportDialog marketId={marketId} scanId={scanId} onClose={() => setOpen(false)} />}
    </>
  );
}
