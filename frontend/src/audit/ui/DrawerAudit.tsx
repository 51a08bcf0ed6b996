// A business's website audit in its drawer: the grade and when it was made,
// "Audit website" with its progress in place, and the full report.

import { formatDate, lang, t } from "../../i18n/i18n.ts";
import { toast } from "../../shell/app-context.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { auditor } from "../app/auditor.ts";
import { GradeBadge } from "../document/parts.tsx";
import type { Diagnosis } from "../types.ts";
import { LiveChecks } from "./LiveChecks.tsx";

function stored(doc: WorkspaceDoc, id: string): Diagnosis | null {
  const table = doc.diagnoses as Record<string, unknown> | undefined;
  const d = table && Object.hasOwn(table, id) ? table[id] : null;
  return d && typeof d === "object" ? (d as Diagnosis) : null;
}

export function DrawerAudit({ doc, businessId }: { doc: WorkspaceDoc; businessId: string }) {
  const a = auditor();
  void a.live.views.value;
  const view = a.liveView(businessId);
  const d = stored(doc, businessId);
  const run = () =>
    void a.auditBusiness(businessId, { fresh: true }).then((result) => {
      if (!result) toast(t("The audit was stopped. Nothing was saved."));
    });
  return (
    <section class="drawer-section drawer-audit" aria-label={t("Website audit")}>
      <h3>{t("Website audit")}</h3>
      {d && (
        <p class="drawer-audit-grade">
          <GradeBadge grade={d.grade} score={d.score} lang={lang.value} size={40} /> <span class="muted">{formatDate(d.at)}</span>
        </p>
      )}
      {view && <LiveChecks view={view} onStop={() => a.stopAudit(businessId)} />}
      <div class="row-actions">
        <button type="button" class="button" name="audit-website" disabled={view !== null} onClick={run}>
          {t("Audit website")}
        </button>
        {d && (
          <a class="button" href={`#/tools/audit/${encodeURIComponent(businessId)}`}>
            {t("Open report")}
          </a>
        )}
      </div>
    </section>
  );
}
