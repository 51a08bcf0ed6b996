// "Audit several websites": what the batch will do, whether to also test on
// a computer and to skip recent audits, then the batch record and its start.

import { useMemo, useState } from "preact/hooks";
import { formatDate, t, tn } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { newId } from "../../lib/ids.ts";
import { app, toast } from "../../shell/app-context.ts";
import { Dialog } from "../../ui/Dialog.tsx";
import { batches } from "../app/auditor.ts";
import { batchRecord, estimateMinutes, openBatch, planBatch, withWebsite } from "../batch/plan.ts";
import { withBatch } from "../runner/tables.ts";
import { BATCH_ID_PREFIX, BATCH_MAX_BUSINESSES, type AuditBatch } from "../types.ts";

export interface BatchChoice {
  ids: readonly string[];
  title: string;
  source: AuditBatch["source"];
}

export const ALREADY_OPEN = "A batch is already open. Finish or cancel it first.";

export function BatchDialog({ choice, onClose }: { choice: BatchChoice; onClose(): void }) {
  const [desktop, setDesktop] = useState(true);
  const [skipRecent, setSkipRecent] = useState(true);
  const doc = app().store.current.value.doc;
  const now = clock().now();
  const plan = useMemo(() => planBatch(doc, choice.ids, { skipRecent, now }), [doc, choice.ids, skipRecent]);
  const open = openBatch(doc);
  const start = () => {
    if (openBatch(app().store.current.value.doc)) return toast(t(ALREADY_OPEN), { tone: "danger" });
    const batch = batchRecord({ id: newId(BATCH_ID_PREFIX, now), title: choice.title, source: choice.source, plan, desktop, now });
    app().store.change((d) => withBatch(d, batch));
    void batches().start(batch.id);
    toast(t("Batch audit started"));
    onClose();
  };
  return (
    <Dialog title={t("Audit several websites")} onClose={onClose} class="audit-batch-dialog">
      <p>{t("Two at a time in the background, politely: when Google asks to slow down, the batch waits and resumes on its own.")}</p>
      <ul class="audit-plan">
        <li>{tn(plan.audit.length, "{0} business to audit", "{0} businesses to audit")}</li>
        {plan.noWebsite > 0 && <li>{tn(plan.noWebsite, "{0} without a website", "{0} without a website")}</li>}
        {plan.sample > 0 && <li>{tn(plan.sample, "{0} sample business", "{0} sample businesses")}</li>}
        {plan.recent.length > 0 && <li>{tn(plan.recent.length, "{0} audited recently, skipped", "{0} audited recently, skipped")}</li>}
        {plan.over > 0 && <li>{tn(plan.over, "{0} left out: 500 at most", "{0} left out: 500 at most")}</li>}
      </ul>
      <label class="check-row">
        <input type="checkbox" name="skip-recent" checked={skipRecent} onChange={(e) => setSkipRecent(e.currentTarget.checked)} />
        {t("Skip websites audited in the last 7 days")}
      </label>
      <label class="check-row">
        <input type="checkbox" name="desktop" checked={desktop} onChange={(e) => setDesktop(e.currentTarget.checked)} />
        {t("Also test on a computer")}
      </label>
      <p class="muted small">{t("A second Google PageSpeed run per site: slower, and uses more of Google’s limit.")}</p>
      <p class="audit-estimate">{t("About {0} min", estimateMinutes(withWebsite(plan), desktop))}</p>
      {open && (
        <p class="field-error" role="alert">
          {t(ALREADY_OPEN)}
        </p>
      )}
      <div class="confirm-actions">
        <button type="button" class="button" onClick={onClose}>
          {t("Cancel")}
        </button>
        <button type="button" class="button primary" name="start-batch" disabled={!!open || plan.audit.length === 0} onClick={start}>
          {t("Start")}
        </button>
      </div>
    </Dialog>
  );
}

/** A button that opens the dialog for a choice made when pressed. */
export function BatchButton({ choose, label }: { choose(): BatchChoice; label?: string }) {
  const [choice, setChoice] = useState<BatchChoice | null>(null);
  return (
    <>
      <button type="button" class="button" name="audit-several" onClick={() => setChoice(choose())}>
        {label ?? t("Audit several websites")}
      </button>
      {choice && <BatchDialog choice={choice} onClose={() => setChoice(null)} />}
    </>
  );
}

/** Businesses picked by hand from a list ("Pick all shown" takes at most 500). */
export function batchOfList(ids: readonly string[]): BatchChoice {
  return { ids: ids.slice(0, BATCH_MAX_BUSINESSES), title: t("Businesses picked on {0}", formatDate(clock().now())), source: null };
}

/** The businesses a scan found, in the workspace's order. */
export function batchOfScan(scan: { id: string; title?: unknown }): BatchChoice {
  const doc = app().store.current.value.doc;
  const ids = doc.businessOrder.filter((id) => {
    const b = Object.hasOwn(doc.businesses, id) ? doc.businesses[id] : undefined;
    return Array.isArray(b?.scanIds) && (b.scanIds as unknown[]).includes(scan.id);
  });
  return { ids, title: typeof scan.title === "string" && scan.title ? scan.title : t("Scan"), source: { kind: "scan", id: scan.id } };
}
