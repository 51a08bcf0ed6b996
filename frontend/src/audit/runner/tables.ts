// The audit's workspace tables, changed only by making new objects: the score
// caches key on the identity of a business and of its audit record, so an
// object changed in place would keep showing its old score.

import type { WorkspaceDoc } from "../../store/document.ts";
import type { SiteFacts } from "../../scan/records.ts";
import { summary } from "../findings/diagnosis.ts";
import { BATCHES_KEPT, DIAGNOSES_KEPT, HISTORY_KEPT, URL_AUDITS_KEPT, type Diagnosis } from "../types.ts";

type Table = Record<string, unknown>;

function table(v: unknown): Table {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Table) : {};
}

function atOf(v: unknown): number {
  const at = table(v).at;
  return typeof at === "number" && Number.isFinite(at) ? at : -Infinity;
}

/** The table with `key` set, and the oldest records by `at` dropped beyond `max`. */
export function capped(t: Table, key: string, value: unknown, max: number): Table {
  const next: Table = { ...t, [key]: value };
  const keys = Object.keys(next);
  if (keys.length <= max) return next;
  const drop = keys.filter((k) => k !== key).sort((a, b) => atOf(next[a]) - atOf(next[b])).slice(0, keys.length - max);
  for (const k of drop) delete next[k];
  return next;
}

function isFull(v: unknown): boolean {
  const d = table(v);
  return Object.keys(d).length > 0 && d.partial !== true;
}

/**
 * A full diagnosis newer than a full stored one of the same kind (both
 * samples or both real) files the stored one's summary in the history.
 */
function historyAfter(doc: WorkspaceDoc, id: string, d: Diagnosis): Table | null {
  const stored = table(doc.diagnoses)[id];
  if (!isFull(stored) || d.partial || atOf(stored) >= d.at || (table(stored).sample === true) !== d.sample) return null;
  const history = table(doc.diagnosisHistory);
  const earlier = Array.isArray(history[id]) ? (history[id] as unknown[]) : [];
  const entry = summary(stored as Diagnosis);
  return { ...history, [id]: [entry, ...earlier].slice(0, HISTORY_KEPT) };
}

export function withDiagnosis(doc: WorkspaceDoc, d: Diagnosis): WorkspaceDoc {
  const id = d.businessId;
  if (!id) return doc;
  const history = historyAfter(doc, id, d);
  return {
    ...doc,
    diagnoses: capped(table(doc.diagnoses), id, d, DIAGNOSES_KEPT),
    ...(history ? { diagnosisHistory: history } : {}),
  };
}

export function withUrlAudit(doc: WorkspaceDoc, domain: string, d: Diagnosis): WorkspaceDoc {
  return { ...doc, urlAudits: capped(table(doc.urlAudits), domain, d, URL_AUDITS_KEPT) };
}

/** Facts from a page that could not be reached say nothing new about the site. */
const KEEP_OLD_FACTS = ["network", "timeout", "blocked"];

export function replacesSite(facts: SiteFacts | null): facts is SiteFacts {
  return facts !== null && (facts.ok || !KEEP_OLD_FACTS.includes(facts.error ?? ""));
}

export function withSiteFacts(doc: WorkspaceDoc, businessId: string, facts: SiteFacts): WorkspaceDoc {
  const b = Object.hasOwn(doc.businesses, businessId) ? doc.businesses[businessId] : undefined;
  if (!b) return doc;
  return { ...doc, businesses: { ...doc.businesses, [businessId]: { ...b, site: facts } } };
}

/** The batches list with `batch` in its place, or in front when new; newest first, BATCHES_KEPT at most. */
export function withBatch(doc: WorkspaceDoc, batch: { id: string }): WorkspaceDoc {
  const list = Array.isArray(doc.auditBatches) ? doc.auditBatches : [];
  const at = list.findIndex((b) => table(b).id === batch.id);
  const next = at >= 0 ? list.map((b, i) => (i === at ? batch : b)) : [batch, ...list];
  return { ...doc, auditBatches: next.slice(0, BATCHES_KEPT) };
}
