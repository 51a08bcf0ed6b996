// What the report pages do to the workspace, in one place: each runs a report
// operation through the store with the current member, clock and language.

import { lang, t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { bodyWriter } from "../../report/build.ts";
import { createReport, deleteReport, duplicateReport, restoreReport, type CreateArgs, type ReportEnv } from "../../report/operations.ts";
import { app, toast } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import { firstName } from "../../store/activity.ts";
import { brandingOf } from "../../store/branding.ts";
import type { Row, WorkspaceDoc } from "../../store/document.ts";
import { confirmDialog } from "../../ui/confirm.tsx";

export const now = () => clock().now();
export const writeBody = bodyWriter(now);

export function change(step: (doc: WorkspaceDoc) => WorkspaceDoc): void {
  app().store.change(step);
}

export function currentDoc(): WorkspaceDoc {
  return app().store.current.value.doc;
}

function envOf(doc: WorkspaceDoc): ReportEnv {
  const { store } = app();
  const id = store.current.value.id;
  const def = store.definitions.value.find((d) => d.def.id === id);
  return { now: now(), meId: doc.meId, firstName: firstName(doc), branding: brandingOf(def), lang: lang.value, write: writeBody };
}

/** Creates the report and opens it. */
export function createAndOpen(args: CreateArgs): string {
  let id = "";
  change((doc) => {
    const made = createReport(doc, args, envOf(doc));
    id = made.id;
    return made.doc;
  });
  navigate(`/reports/${encodeURIComponent(id)}`);
  return id;
}

export function duplicateAndOpen(reportId: string): void {
  let id: string | null = null;
  change((doc) => {
    const made = duplicateReport(doc, reportId, { now: now(), meId: doc.meId }, lang.value);
    id = made.id;
    return made.doc;
  });
  if (id) {
    navigate(`/reports/${encodeURIComponent(id)}`);
    toast(t("Report duplicated"));
  }
}

/** Asks, deletes, and offers the report back. True when it was deleted. */
export async function askToDelete(reportId: string): Promise<boolean> {
  const yes = await confirmDialog({ title: t("Delete this report?"), description: t("You can undo this right after."), confirmLabel: t("Delete"), danger: true, name: "delete-report" });
  if (!yes) return false;
  let removed: Row | null = null;
  change((doc) => {
    const r = deleteReport(doc, reportId);
    removed = r.removed;
    return r.doc;
  });
  if (!removed) return false;
  const row: Row = removed;
  toast(t("Report deleted"), { undo: () => change((doc) => restoreReport(doc, row)) });
  return true;
}
