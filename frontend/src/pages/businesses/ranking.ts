// The ranked entries of a workspace, rebuilt only when the businesses or the
// scoring settings change. Entries are remembered per business object: the
// workspace replaces a business whenever it changes, so an edit to one note
// rebuilds one entry, not five thousand.

import { t } from "../../i18n/i18n.ts";
import { categoryById } from "../../scan/records.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { buildEntry, type Business, type ListEntry, type ScoreSummary } from "./model.ts";
import { compareRanked, summaryOf, websiteStateOf } from "./scores.ts";

interface Built {
  settings: unknown;
  entry: ListEntry;
  summary: ScoreSummary;
}

const built = new WeakMap<object, Built>();

export function categoryLabel(id: string): string {
  const c = categoryById(id);
  return c ? t(c.label) : id;
}

function entryFor(doc: WorkspaceDoc, b: Business): Built {
  const known = built.get(b);
  if (known && known.settings === doc.scoring) return known;
  const summary = summaryOf(doc, b);
  const fresh = { settings: doc.scoring, summary, entry: buildEntry(b, summary, websiteStateOf(doc, b), categoryLabel) };
  built.set(b, fresh);
  return fresh;
}

let last: { businesses: unknown; order: unknown; scoring: unknown; entries: ListEntry[] } | null = null;

/** Every business of the workspace, best opportunity first. */
export function rankedEntries(doc: WorkspaceDoc): ListEntry[] {
  if (last && last.businesses === doc.businesses && last.order === doc.businessOrder && last.scoring === doc.scoring) return last.entries;
  const items: Array<{ b: Business; built: Built }> = [];
  const seen = new Set<string>();
  for (const id of doc.businessOrder) {
    if (seen.has(id) || !Object.prototype.hasOwnProperty.call(doc.businesses, id)) continue;
    seen.add(id);
    const b = doc.businesses[id]!;
    items.push({ b, built: entryFor(doc, b) });
  }
  items.sort((x, y) => compareRanked(x.b, y.b, x.built.summary, y.built.summary));
  const entries = items.map((i) => i.built.entry);
  last = { businesses: doc.businesses, order: doc.businessOrder, scoring: doc.scoring, entries };
  return entries;
}
