// What the offers page does to the workspace, in one place: each runs an
// offer operation through the store with the clock, and says what happened
// in a toast that can take it back.

import { t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { newId } from "../../lib/ids.ts";
import { duplicateOffer, offerById, proposalsUsing, putBackOffer, removeOffer, saveOffer, setArchived } from "../../offers/offers.ts";
import type { OfferRecord } from "../../offers/types.ts";
import { app, toast } from "../../shell/app-context.ts";
import { currencyOf } from "../../store/branding.ts";
import type { Row, WorkspaceDoc } from "../../store/document.ts";
import { confirmDialog } from "../../ui/confirm.tsx";

export const now = () => clock().now();

export function change(step: (doc: WorkspaceDoc) => WorkspaceDoc): void {
  app().store.change(step);
}

export function currentDoc(): WorkspaceDoc {
  return app().store.current.value.doc;
}

/** The currency the workspace's branding names (USD when it names none). */
export function currency(): string {
  const { store } = app();
  const id = store.current.value.id;
  return currencyOf(store.definitions.value.find((d) => d.def.id === id));
}

/** Where the editor of an offer lives; "new" opens the new-offer form. */
export function editorPath(id: string | "new"): string {
  return `/offers?edit=${encodeURIComponent(id)}`;
}

export function save(draft: OfferRecord): void {
  const isNew = !offerById(currentDoc(), draft.id);
  change((doc) => saveOffer(doc, draft, now()));
  toast(isNew ? t("Offer saved") : t("Changes saved"));
}

/** Copies an offer (first in the list); returns the copy's id. */
export function duplicate(id: string): string | null {
  const copyId = newId("of", now());
  change((doc) => duplicateOffer(doc, id, now(), copyId));
  if (!offerById(currentDoc(), copyId)) return null;
  toast(t("Offer duplicated"), { undo: () => change((doc) => removeOffer(doc, copyId).doc) });
  return copyId;
}

export function archive(id: string, archived: boolean): void {
  change((doc) => setArchived(doc, id, archived, now()));
  toast(archived ? t("Offer archived") : t("Offer back in the pickers"), {
    description: archived ? t("It stays with its proposals and leaves the pickers.") : undefined,
    undo: () => change((doc) => setArchived(doc, id, !archived, now())),
  });
}

/**
 * Deletes an offer with its Undo. An offer that proposals use is archived
 * instead, when the user agrees: deleting it would show their prices as 0.
 * True when the offer is gone or archived.
 */
export async function askToDelete(id: string): Promise<boolean> {
  const doc = currentDoc();
  const used = proposalsUsing(doc, id);
  if (used > 0) {
    const yes = await confirmDialog({
      title: used === 1 ? t("A proposal uses this offer") : t("{0} proposals use this offer", used),
      description: t("Deleting it would show their prices as 0. Archive it instead: it stays with its proposals and leaves the pickers."),
      confirmLabel: t("Archive"),
      name: "archive-instead",
    });
    if (yes) archive(id, true);
    return yes;
  }
  let removed: Row | null = null;
  let index = -1;
  change((d) => {
    const r = removeOffer(d, id);
    removed = r.removed;
    index = r.index;
    return r.doc;
  });
  if (!removed) return false;
  const row: Row = removed;
  toast(t("Offer deleted"), { undo: () => change((d) => putBackOffer(d, row, index)) });
  return true;
}

