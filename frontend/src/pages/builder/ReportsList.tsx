// Every market report of the workspace, newest first, with what a user looks
// for when picking one: its title, market, client and when it last changed.

import { formatDate, t } from "../../i18n/i18n.ts";
import { reportsOf } from "../../report/records.ts";
import { marketById } from "../../scan/records.ts";
import { app } from "../../shell/app-context.ts";

export function ReportsList({ onNew }: { onNew(): void }) {
  const doc = app().store.current.value.doc;
  const reports = reportsOf(doc);
  if (reports.length === 0) {
    return (
      <div class="empty-state" role="status">
        <p class="empty-title">{t("No reports yet.")}</p>
        <p>{t("A report turns a scanned market into a client-ready document: a map, a few charts and plain findings.")}</p>
        <button type="button" class="button primary" onClick={onNew}>
          {t("New report")}
        </button>
      </div>
    );
  }
  return (
    <table class="reports-table">
      <thead>
        <tr>
          <th scope="col">{t("Title")}</th>
          <th scope="col">{t("Market")}</th>
          <th scope="col">{t("Prepared for")}</th>
          <th scope="col">{t("Updated")}</th>
        </tr>
      </thead>
      <tbody>
        {reports.map((r) => (
          <tr key={r.id} data-id={r.id}>
            <td>
              <a href={`#/reports/${encodeURIComponent(r.id)}`}>{r.title || t("Untitled report")}</a>
            </td>
            <td>{marketById(doc, r.marketId)?.name ?? t("Market removed")}</td>
            <td>{r.preparedFor}</td>
            <td>{r.updatedAt > 0 ? formatDate(r.updatedAt) : ""}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
