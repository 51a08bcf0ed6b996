// The leads call mode works through, and the calls already made. The queue
// is built from the pipeline board's grouping, and calls are indexed by
// business once per list object, so moving from lead to lead stays cheap in
// a large workspace.

import { board, type Card, type Column } from "../pipeline/board.ts";
import { isClosed } from "../pipeline/stages.ts";
import { auditFor, summaryFor } from "../scoring/index.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import { isOutcome, REACHED, type CallRecord } from "./outcomes.ts";

/** The last queue worked out, with what its order depends on: coming back to call mode finds it ready. */
let last: { columns: readonly Column[]; scoring: unknown; diagnoses: unknown; queue: readonly Card[] } | null = null;

/**
 * Open leads in the order to call them: overdue next steps first, then the
 * soonest, then those without a due date; equal ones by score, best first.
 */
export function callQueue(doc: WorkspaceDoc): Card[] {
  const columns = board(doc);
  if (last && last.columns === columns && last.scoring === doc.scoring && last.diagnoses === doc.diagnoses) return [...last.queue];
  const cards = columns.filter((col) => !isClosed(col.stage)).flatMap((col) => col.cards);
  const scores = new Map(cards.map((c) => [c.business.id, summaryFor(c.business, doc.scoring, auditFor(doc, c.business)).score]));
  const due = (c: Card) => c.lead.nextAt ?? Number.POSITIVE_INFINITY;
  const queue = cards.sort((a, b) => due(a) - due(b) || scores.get(b.business.id)! - scores.get(a.business.id)! || (a.business.id < b.business.id ? -1 : 1));
  last = { columns, scoring: doc.scoring, diagnoses: doc.diagnoses, queue };
  return [...queue];
}

/** The lead to call after `currentId`: the first in the queue not yet called this session, else the first other one. */
export function nextLead(queue: readonly Card[], currentId: string | null, seen: ReadonlySet<string>): string | null {
  const fresh = queue.find((c) => c.business.id !== currentId && !seen.has(c.business.id));
  return (fresh ?? queue.find((c) => c.business.id !== currentId))?.business.id ?? null;
}

function callOf(row: Row): CallRecord | null {
  return typeof row.businessId === "string" && isOutcome(row.outcome) && typeof row.at === "number" && Number.isFinite(row.at) ? (row as CallRecord) : null;
}

const indexes = new WeakMap<readonly Row[], ReadonlyMap<string, readonly CallRecord[]>>();
const NONE: readonly CallRecord[] = [];

/** The calls of each business, newest first, from the workspace's `calls` list. */
export function callsByBusiness(list: readonly Row[] | undefined): ReadonlyMap<string, readonly CallRecord[]> {
  if (!list) return new Map();
  let index = indexes.get(list);
  if (index) return index;
  const map = new Map<string, CallRecord[]>();
  for (const row of list) {
    const call = callOf(row);
    if (!call) continue;
    const own = map.get(call.businessId);
    if (own) own.push(call);
    else map.set(call.businessId, [call]);
  }
  for (const own of map.values()) own.sort((a, b) => b.at - a.at);
  index = map;
  indexes.set(list, index);
  return index;
}

export function callsOf(doc: WorkspaceDoc, businessId: string): readonly CallRecord[] {
  return callsByBusiness(doc.calls).get(businessId) ?? NONE;
}

/** How many of the calls reached the business. */
export function reachedCount(calls: readonly CallRecord[]): number {
  return calls.filter((c) => REACHED.has(c.outcome)).length;
}
