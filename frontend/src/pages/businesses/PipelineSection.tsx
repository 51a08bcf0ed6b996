// A business's place in the pipeline, inside its drawer: add it, move it,
// set its value and next step, see its history, take it out. Every change
// goes through the pipeline's operations and can be undone from its toast.

import { formatDate, t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { localDay } from "../../lib/day.ts";
import { money } from "../../lib/money.ts";
import { leadOf, type Lead } from "../../pipeline/lead.ts";
import { moveLead, pipelineEnv, putBack, removeFromPipeline, reverseOf, updateLead, type LeadChanges } from "../../pipeline/operations.ts";
import { isClosed, STAGES, stageLabel, type Stage } from "../../pipeline/stages.ts";
import { app, toast } from "../../shell/app-context.ts";
import { currencyOf } from "../../store/branding.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { addLeads } from "./add-leads.ts";
import type { Business } from "./model.ts";

/** Runs one pipeline step on the workspace as it is now. */
function change(step: (doc: WorkspaceDoc) => WorkspaceDoc): void {
  app().store.change(step);
}

const env = (doc: WorkspaceDoc) => pipelineEnv(doc, clock().now());

export function addLead(businessId: string): void {
  addLeads([businessId], () => t("Added to the pipeline"));
}

function moveTo(businessId: string, stage: Stage): void {
  const back = reverseOf(app().store.current.value.doc, businessId);
  if (!back || back.stage === stage) return;
  change((d) => moveLead(d, { businessId, stage }, env(d)));
  toast(t("Moved to {0}", stageLabel(stage)), { undo: () => change((d) => moveLead(d, back, env(d))) });
}

function remove(businessId: string): void {
  let removed: unknown = null;
  change((d) => {
    const r = removeFromPipeline(d, businessId, env(d));
    removed = r.removed;
    return r.doc;
  });
  if (removed !== null) toast(t("Removed from the pipeline"), { undo: () => change((d) => putBack(d, businessId, removed, env(d))) });
}

function update(businessId: string, changes: LeadChanges): void {
  change((d) => updateLead(d, businessId, changes, env(d)));
}

/** A due date as the date field shows it (local calendar day), and back. */
function dayOf(ms: number | undefined): string {
  return ms === undefined ? "" : localDay(ms);
}

function dueFrom(value: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 9).getTime() : null;
}

/** The currency the workspace's branding names (USD when it names none). */
export function workspaceCurrency(): string {
  const { store } = app();
  const id = store.current.value.id;
  return currencyOf(store.definitions.value.find((d) => d.def.id === id));
}

function memberName(doc: WorkspaceDoc, id: string | undefined): string {
  if (id === undefined) return "Brindlemoor";
  const m = doc.members.find((x) => x.id === id) as { name?: unknown } | undefined;
  if (typeof m?.name === "string" && m.name.trim()) return m.name.trim();
  return id === doc.meId ? t("You") : t("A member");
}

function LeadFields({ doc, b, lead }: { doc: WorkspaceDoc; b: Business; lead: Lead }) {
  const closed = isClosed(lead.stage);
  return (
    <div class="lead-fields">
      <label>
        <span>{t("Stage")}</span>
        <select name="lead-stage" value={lead.stage} onChange={(e) => moveTo(b.id, e.currentTarget.value as Stage)}>
          {STAGES.map((s) => (
            <option key={s} value={s}>
              {stageLabel(s)}
            </option>
          ))}
        </select>
      </label>
      <label>
        <span>{t("Deal value")}</span>
        <input
          name="lead-value"
          type="number"
          min={0}
          step={50}
          value={lead.value}
          onChange={(e) => update(b.id, { value: Number(e.currentTarget.value) })}
        />
        <span class="muted small">{money(lead.value, workspaceCurrency())}</span>
      </label>
      {!closed && (
        <>
          <label>
            <span>{t("Next step")}</span>
            <input name="lead-next" type="text" maxLength={200} value={lead.nextStep} onChange={(e) => update(b.id, { nextStep: e.currentTarget.value })} />
          </label>
          <label>
            <span>{t("Due")}</span>
            <input name="lead-due" type="date" value={dayOf(lead.nextAt)} onChange={(e) => update(b.id, { nextAt: dueFrom(e.currentTarget.value) })} />
          </label>
        </>
      )}
      {lead.history.length > 0 && (
        <ol class="lead-history" aria-label={t("History")}>
          {[...lead.history].reverse().map((h, i) => (
            <li key={i}>
              <strong>{stageLabel(h.stage)}</strong> · {formatDate(h.at)} · {memberName(doc, h.by)}
            </li>
          ))}
        </ol>
      )}
      <button type="button" class="button" name="remove-lead" onClick={() => remove(b.id)}>
        {t("Remove from pipeline")}
      </button>
    </div>
  );
}

export function PipelineSection({ doc, b }: { doc: WorkspaceDoc; b: Business }) {
  const lead = leadOf(b);
  return (
    <section class="drawer-section pipeline-section">
      <h3>{t("Pipeline")}</h3>
      {lead ? (
        <LeadFields doc={doc} b={b} lead={lead} />
      ) : (
        <button type="button" class="button primary" name="add-lead" onClick={() => addLead(b.id)}>
          {t("Add to pipeline")}
        </button>
      )}
    </section>
  );
}
