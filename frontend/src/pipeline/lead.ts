// Reading the lead stored on a business. Stored leads may come from older or
// newer versions, or be damaged by hand edits, so everything here reads
// defensively: a lead shown on the board must never throw.

import { isStage, type Stage } from "./stages.ts";

export const HISTORY_KEPT = 50;

export interface HistoryEntry {
  stage: Stage;
  at: number;
  /** Missing on entries the program added by itself. */
  by?: string;
}

export interface Lead {
  /** The stage the lead shows in; an unknown stored stage shows as a new lead. */
  stage: Stage;
  ownerId: string;
  value: number;
  nextStep: string;
  nextAt?: number;
  projectId?: string;
  addedAt: number;
  movedAt: number;
  history: HistoryEntry[];
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function historyEntry(v: unknown): HistoryEntry | null {
  if (!isRecord(v) || !isStage(v.stage) || !finite(v.at)) return null;
  if (v.by !== undefined && typeof v.by !== "string") return null;
  return v.by === undefined ? { stage: v.stage, at: v.at } : { stage: v.stage, at: v.at, by: v.by };
}

/** The stored history; one bad entry makes the whole list untrustworthy, so it then counts as empty. */
export function readHistory(v: unknown): HistoryEntry[] {
  if (!Array.isArray(v)) return [];
  const out: HistoryEntry[] = [];
  for (const item of v) {
    const entry = historyEntry(item);
    if (!entry) return [];
    out.push(entry);
  }
  return out;
}

/** The lead as the pipeline reads it, or null when the business isn't in the pipeline. */
export function readLead(v: unknown): Lead | null {
  if (!isRecord(v)) return null;
  const addedAt = finite(v.addedAt) ? v.addedAt : 0;
  const lead: Lead = {
    stage: isStage(v.stage) ? v.stage : "new",
    ownerId: typeof v.ownerId === "string" ? v.ownerId : "",
    value: finite(v.value) ? v.value : 0,
    nextStep: typeof v.nextStep === "string" ? v.nextStep : "",
    addedAt,
    movedAt: finite(v.movedAt) ? v.movedAt : addedAt,
    history: readHistory(v.history),
  };
  if (finite(v.nextAt)) lead.nextAt = v.nextAt;
  if (typeof v.projectId === "string" && v.projectId) lead.projectId = v.projectId;
  return lead;
}

export function leadOf(business: { readonly [key: string]: unknown } | undefined): Lead | null {
  return business ? readLead(business.lead) : null;
}
