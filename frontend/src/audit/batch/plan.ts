// Planning a batch of audits: which of the chosen businesses are audited,
// which were audited recently enough to leave alone, and roughly how long
// the batch takes. Pure: the workspace and the time come in.

import { businessById } from "../../scan/records.ts";
import { businessKind } from "../../scoring/index.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { BATCH_ID_PREFIX, BATCH_MAX_BUSINESSES, BATCH_TITLE_CHARS, type AuditBatch } from "../types.ts";

/** A full audit younger than this counts as recent. */
export const RECENT_MS = 7 * 86_400_000;
/** Seconds a site takes in a batch, with and without the computer run. */
export const SECONDS_PER_SITE = { desktop: 70, phoneOnly: 45 } as const;

export interface Plan {
  /** To audit, in the order chosen; at most BATCH_MAX_BUSINESSES. */
  audit: string[];
  recent: string[];
  /** Chosen more than once. */
  repeats: number;
  /** Chosen but no longer in the workspace. */
  gone: number;
  /** Of `audit`: no website, or sample businesses (no network checks). */
  noWebsite: number;
  sample: number;
  /** Left out past the limit. */
  over: number;
}

function recentAudit(doc: WorkspaceDoc, id: string, website: unknown, now: number): boolean {
  const table = (doc.diagnoses ?? {}) as Record<string, unknown>;
  const d = Object.hasOwn(table, id) ? (table[id] as Record<string, unknown> | null) : null;
  if (!d || typeof d !== "object" || d.partial === true || d.sample === true) return false;
  const at = typeof d.at === "number" ? d.at : -Infinity;
  return d.website === website && now - at < RECENT_MS && at <= now;
}

export function planBatch(doc: WorkspaceDoc, chosen: readonly string[], options: { skipRecent: boolean; now: number }): Plan {
  const seen = new Set<string>();
  const plan: Plan = { audit: [], recent: [], repeats: 0, gone: 0, noWebsite: 0, sample: 0, over: 0 };
  for (const id of chosen) {
    if (seen.has(id)) {
      plan.repeats++;
      continue;
    }
    seen.add(id);
    const b = businessById(doc, id);
    if (!b) {
      plan.gone++;
      continue;
    }
    if (options.skipRecent && recentAudit(doc, id, b.website, options.now)) {
      plan.recent.push(id);
      continue;
    }
    if (plan.audit.length >= BATCH_MAX_BUSINESSES) {
      plan.over++;
      continue;
    }
    plan.audit.push(id);
    if (businessKind(b as never) === "sample") plan.sample++;
    else if (typeof b.website !== "string" || b.website.trim() === "") plan.noWebsite++;
  }
  return plan;
}

/** Businesses of the plan that need the network checks. */
export function withWebsite(plan: Plan): number {
  return plan.audit.length - plan.noWebsite - plan.sample;
}

/** Whole minutes the batch should take: two sites at a time. */
export function estimateMinutes(sites: number, desktop: boolean): number {
  const perSite = desktop ? SECONDS_PER_SITE.desktop : SECONDS_PER_SITE.phoneOnly;
  return Math.max(1, Math.round((Math.ceil(sites / 2) * perSite) / 60));
}

/** The one batch still open (running or paused), if any. */
export function openBatch(doc: WorkspaceDoc): AuditBatch | null {
  const list = Array.isArray(doc.auditBatches) ? doc.auditBatches : [];
  const open = list.find((b) => {
    const s = (b as { status?: unknown } | null)?.status;
    return s === "running" || s === "paused";
  });
  return (open as AuditBatch | undefined) ?? null;
}

export interface NewBatch {
  id: string;
  title: string;
  source: AuditBatch["source"];
  plan: Plan;
  desktop: boolean;
  now: number;
}

export function batchRecord(n: NewBatch): AuditBatch {
  const ids = [...n.plan.audit, ...n.plan.recent].slice(0, BATCH_MAX_BUSINESSES);
  const skipped: AuditBatch["skipped"] = {};
  for (const id of n.plan.recent) if (ids.includes(id)) skipped[id] = "recent";
  return {
    id: n.id.startsWith(BATCH_ID_PREFIX) ? n.id : BATCH_ID_PREFIX + n.id,
    title: n.title.trim().slice(0, BATCH_TITLE_CHARS),
    source: n.source,
    businessIds: ids,
    createdAt: n.now,
    startedAt: null,
    status: "paused",
    done: {},
    skipped,
    desktop: n.desktop,
    finishedAt: null,
  };
}

/** Ids the batch still has to audit, in order. */
export function pendingIds(batch: AuditBatch): string[] {
  return batch.businessIds.filter((id) => !Object.hasOwn(batch.done, id) && !Object.hasOwn(batch.skipped, id));
}
