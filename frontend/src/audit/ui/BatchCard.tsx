// The open batch (or the latest one) with its counts and its controls.

import { t } from "../../i18n/i18n.ts";
import { app } from "../../shell/app-context.ts";
import { batches } from "../app/auditor.ts";
import { pendingIds } from "../batch/plan.ts";
import { batchesOf } from "../batch/runner.ts";
import type { AuditBatch, BatchStatus } from "../types.ts";

function statusText(s: BatchStatus): string {
  switch (s) {
    case "running": return t("Running");
    case "paused": return t("Paused");
    case "done": return t("Finished");
    case "cancelled": return t("Cancelled");
  }
}

export function BatchCard({ batch }: { batch: AuditBatch }) {
  const runner = batches();
  void runner.version.value;
  const status = runner.shownStatus(batch);
  const done = Object.keys(batch.done).length;
  const skipped = Object.keys(batch.skipped).length;
  const left = pendingIds(batch).length;
  return (
    <section class="audit-batch card" data-status={status} aria-label={t("Batch audit")}>
      <h2>{batch.title}</h2>
      <p role="status">
        {statusText(status)} · {t("{0} audited, {1} skipped, {2} left", done, skipped, left)}
      </p>
      <div class="row-actions">
        {status === "running" && (
          <button type="button" class="button" name="pause-batch" onClick={() => runner.pause(batch.id)}>
            {t("Pause")}
          </button>
        )}
        {status === "paused" && (
          <button type="button" class="button" name="resume-batch" onClick={() => void runner.start(batch.id)}>
            {t("Resume")}
          </button>
        )}
        {(status === "running" || status === "paused") && (
          <button type="button" class="button danger" name="cancel-batch" onClick={() => runner.cancel(batch.id)}>
            {t("Cancel")}
          </button>
        )}
      </div>
    </section>
  );
}

/** The batch named in the address, else the open one, else the newest. */
export function shownBatch(id: string | null): AuditBatch | null {
  const list = batchesOf(app().store.current.value.doc);
  return (id ? list.find((b) => b.id === id) : undefined) ?? list.find((b) => b.status === "running" || b.status === "paused") ?? list[0] ?? null;
}
