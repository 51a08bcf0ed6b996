// Adding businesses to the pipeline from a page: the drawer's one business,
// a scan's high-opportunity ones, the list's selection. One change for the
// whole list, and one toast whose Undo takes out the leads this add made,
// never a lead that was there before.

import { tn } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { addableIds, addToPipeline, pipelineEnv, removeManyFromPipeline } from "../../pipeline/operations.ts";
import { app, toast } from "../../shell/app-context.ts";
import type { WorkspaceDoc } from "../../store/document.ts";

const env = (doc: WorkspaceDoc) => pipelineEnv(doc, clock().now());

const addedText = (count: number) => tn(count, "Added {0} business to the pipeline", "Added {0} businesses to the pipeline");

/** Adds the businesses that are not leads yet, in the order given; returns how many were added. */
export function addLeads(businessIds: readonly string[], text: (added: number) => string = addedText): number {
  let added: string[] = [];
  app().store.change((doc) => {
    // Worked out on the version the add applies to, so the undo knows exactly which leads are its own.
    added = addableIds(doc, businessIds);
    return added.length === 0 ? doc : addToPipeline(doc, { businessIds: added }, env(doc));
  });
  if (added.length === 0) return 0;
  const own = added;
  toast(text(own.length), { undo: () => app().store.change((doc) => removeManyFromPipeline(doc, own, env(doc))) });
  return own.length;
}
