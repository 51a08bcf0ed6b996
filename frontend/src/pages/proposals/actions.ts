// What the proposal pages do to the workspace, in one place: each runs a
// proposal operation through the store with the current member, clock and
// language, and offers its Undo in the toast that reports it.

import { lang, t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { createProposal, duplicateProposal, putBackProposal, removeProposal, undoStep, type CreateArgs, type ProposalEnv, type Stepped } from "../../proposals/operations.ts";
import { proposalById } from "../../proposals/records.ts";
import { app, toast } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import { firstName } from "../../store/activity.ts";
import { agencyName, brandingOf, currencyOf, type Branding } from "../../store/branding.ts";
import type { Row, WorkspaceDoc } from "../../store/document.ts";

export const now = () => clock().now();

export function currentDoc(): WorkspaceDoc {
  return app().store.current.value.doc;
}

export function change(step: (doc: WorkspaceDoc) => WorkspaceDoc): void {
  app().store.change(step);
}

export function envOf(doc: WorkspaceDoc): ProposalEnv {
  return { now: now(), meId: doc.meId, firstName: firstName(doc), lang: lang.value };
}

function definition() {
  const { store } = app();
  const id = store.current.value.id;
  return store.definitions.value.find((d) => d.def.id === id);
}

/** The agency as clients see it: its branding, with the workspace's name when it names no agency. */
export function workspaceBranding(): Branding {
  const def = definition();
  const name = agencyName(def);
  return { ...brandingOf(def), ...(name ? { agencyName: name } : {}) };
}

export function workspaceCurrency(): string {
  return currencyOf(definition());
}

/** Creates the proposal and opens it; says so when the business or the offer has gone meanwhile. */
export function createAndOpen(args: CreateArgs): string | null {
  let id = "";
  change((doc) => {
    const made = createProposal(doc, args, envOf(doc));
    id = made.id;
    return made.doc;
  });
  if (!proposalById(currentDoc(), id)) {
    toast(t("The business or the offer is gone."), "danger");
    return null;
  }
  navigate(`/proposals/${encodeURIComponent(id)}`);
  return id;
}

export function duplicateAndOpen(proposalId: string): void {
  let id: string | null = null;
  change((doc) => {
    const made = duplicateProposal(doc, proposalId, envOf(doc));
    id = made.id;
    return made.doc;
  });
  if (!id) return;
  navigate(`/proposals/${encodeURIComponent(id)}`);
  toast(t("Proposal duplicated"), { undo: () => change((doc) => removeProposal(doc, id!).doc) });
}

/** Removes the proposal and offers it back in its place. True when it was removed. */
export function removeWithUndo(proposalId: string): boolean {
  let removed: { record: Row | null; index: number } = { record: null, index: -1 };
  change((doc) => {
    const r = removeProposal(doc, proposalId);
    removed = r;
    return r.doc;
  });
  const { record, index } = removed;
  if (!record) return false;
  toast(t("Proposal removed"), { undo: () => change((doc) => putBackProposal(doc, record, index)) });
  return true;
}

/**
 * Runs a step that moves the proposal (and maybe the lead) and reports it
 * with `text`; its Undo puts back the proposal and lead and takes out the
 * activity it wrote. False when the step changed nothing.
 */
export function stepWithUndo(step: (doc: WorkspaceDoc, env: ProposalEnv) => Stepped, text: string, description?: string): boolean {
  let result: Stepped | null = null;
  change((doc) => {
    result = step(doc, envOf(doc));
    return result.doc;
  });
  const undo = (result as Stepped | null)?.undo;
  if (!undo) return false;
  toast(text, { ...(description ? { description } : {}), undo: () => change((doc) => undoStep(doc, undo, now())) });
  return true;
}

/** Puts a proposal's stored row back as it was: the undo of an edit such as an AI draft. */
export function restoreRow(row: Row): void {
  change((doc) => ({ ...doc, proposals: (doc.proposals ?? []).map((r) => (r.id === row.id ? row : r)) }));
}
