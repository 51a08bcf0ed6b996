// Every change the pipeline makes to the workspace. Each is a pure step from
// one workspace version to the next, handed to the workspace's change
// function, and returns the same document when nothing changes.

import { t, tn } from "../i18n/i18n.ts";
import { newId } from "../lib/ids.ts";
import { marketById, type BusinessRecord } from "../scan/records.ts";
import { addActivity, firstName } from "../store/activity.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import { HISTORY_KEPT, isRecord, leadOf, readLead, type HistoryEntry, type Lead } from "./lead.ts";
import { isClosed, isStage, stageLabel, type Stage } from "./stages.ts";
import { dealValue } from "./value.ts";

/** Who acts and when: the current member, their first name as activity texts show it, and the clock's now. */
export interface PipelineEnv {
  now: number;
  meId: string;
  firstName: string;
}

/** How long a new lead has for its first step. */
export const FIRST_STEP_DUE_MS = 2 * 24 * 60 * 60 * 1000;
/** A move back within this time after one's own move takes that move back instead of adding another. */
export const QUICK_UNDO_MS = 15_000;
/** How far before the taken-back move its activity entry may have been written. */
export const UNDO_ACTIVITY_SLACK_MS = 1_000;
export const MAX_NEXT_STEP = 200;

type Business = WorkspaceDoc["businesses"][string];

export function pipelineEnv(doc: WorkspaceDoc, now: number): PipelineEnv {
  return { now, meId: doc.meId, firstName: firstName(doc) };
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function businessOf(doc: WorkspaceDoc, id: string): Business | undefined {
  return Object.prototype.hasOwnProperty.call(doc.businesses, id) ? doc.businesses[id] : undefined;
}

/** The workspace with one business replaced; a touched business always records when it was last touched. */
function withBusiness(doc: WorkspaceDoc, b: Business, now: number): WorkspaceDoc {
  return { ...doc, businesses: { ...doc.businesses, [b.id]: { ...b, lastActivityAt: now } } };
}

/** The stored lead as a record to build on: unknown fields of other versions are carried along. */
function storedLead(b: Business): Record<string, unknown> {
  return isRecord(b.lead) ? b.lead : {};
}

function activity(doc: WorkspaceDoc, env: PipelineEnv, kind: string, text: string, businessId?: string): WorkspaceDoc {
  const entry = { id: newId("act", env.now), at: env.now, actorId: env.meId, kind, text, ...(businessId ? { businessId } : {}) };
  return addActivity(doc, entry);
}

// ---- Add --------------------------------------------------------------------------

export interface AddArgs {
  businessIds: readonly string[];
  stage?: Stage;
  at?: number;
}

/** The ids an add would take, in order: existing businesses not yet in the pipeline, each once. */
export function addableIds(doc: WorkspaceDoc, ids: readonly string[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const id of ids) {
    if (seen.has(id)) continue;
    seen.add(id);
    const b = businessOf(doc, id);
    if (b && !leadOf(b)) out.push(id);
  }
  return out;
}

function newLead(doc: WorkspaceDoc, b: Business, stage: Stage, at: number, env: PipelineEnv): Record<string, unknown> {
  const record = b as unknown as BusinessRecord;
  const projectId = typeof record.marketId === "string" ? marketById(doc, record.marketId)?.projectId : undefined;
  return {
    stage,
    ownerId: env.meId,
    value: dealValue(record),
    nextStep: t("Review profile and qualify"),
    ...(isClosed(stage) ? {} : { nextAt: env.now + FIRST_STEP_DUE_MS }),
    ...(projectId ? { projectId } : {}),
    addedAt: at,
    movedAt: at,
    history: [{ stage, at, by: env.meId }],
  };
}

export function addToPipeline(doc: WorkspaceDoc, args: AddArgs, env: PipelineEnv): WorkspaceDoc {
  const stage = args.stage ?? "new";
  if (!isStage(stage)) return doc;
  const ids = addableIds(doc, args.businessIds);
  if (ids.length === 0) return doc;
  const at = finite(args.at) ? Math.min(args.at, env.now) : env.now;
  // One copy of the business map for the whole add: a list of thousands stays one step.
  const businesses = { ...doc.businesses };
  for (const id of ids) {
    const b = businesses[id]!;
    businesses[id] = { ...b, lead: newLead(doc, b, stage, at, env), lastActivityAt: env.now };
  }
  const next = { ...doc, businesses };
  const first = businessOf(doc, ids[0]!)!;
  const text = ids.length === 1
    ? t("{0} added {1} to the pipeline", env.firstName, first.name)
    : tn(ids.length, "{1} added {0} business to the pipeline", "{1} added {0} businesses to the pipeline", env.firstName);
  return activity(next, env, "lead_added", text, first.id);
}

// ---- Move -------------------------------------------------------------------------

export interface MoveArgs {
  businessId: string;
  stage: Stage;
  /** When the move happened; limited to between the last move and now. A move with a time never takes one back. */
  at?: number;
  /** The due date to set when the target stage is open; the page's undo passes the one the lead had before. */
  nextAt?: number;
}

/** The move that takes back a move about to be made: the page keeps it for its undo. */
export function reverseOf(doc: WorkspaceDoc, businessId: string): MoveArgs | null {
  const lead = leadOf(businessOf(doc, businessId));
  if (!lead) return null;
  return { businessId, stage: lead.stage, ...(lead.nextAt !== undefined ? { nextAt: lead.nextAt } : {}) };
}

/** The history as it should be: stage changes made without an entry (the e-mail's move) get one at their time. */
function workingHistory(lead: Lead): HistoryEntry[] {
  const history = lead.history.length > 0 ? lead.history : [{ stage: lead.stage, at: lead.movedAt }];
  return history[history.length - 1]!.stage === lead.stage ? history : [...history, { stage: lead.stage, at: lead.movedAt }];
}

/** Whether going to `target` takes back the member's own move of a moment ago. */
function isQuickUndo(history: readonly HistoryEntry[], lead: Lead, target: Stage, env: PipelineEnv): boolean {
  const last = history[history.length - 1]!;
  const before = history[history.length - 2];
  return last.stage === lead.stage && last.by === env.meId && last.at <= env.now && env.now - last.at < QUICK_UNDO_MS
    && before?.stage === target;
}

/** The activity list without the member's entry for the move taken back. */
function withoutMoveActivity(doc: WorkspaceDoc, businessId: string, dropped: HistoryEntry, env: PipelineEnv): WorkspaceDoc {
  const since = dropped.at - UNDO_ACTIVITY_SLACK_MS;
  const index = doc.activity.findIndex((a: Row) =>
    a.kind === "stage_changed" && a.actorId === env.meId && a.businessId === businessId && finite(a.at) && a.at >= since);
  return index < 0 ? doc : { ...doc, activity: doc.activity.filter((_, i) => i !== index) };
}

function withNextAt(lead: Record<string, unknown>, target: Stage, nextAt: number | undefined): Record<string, unknown> {
  const { nextAt: _dropped, ...rest } = lead;
  if (isClosed(target)) return rest;
  return finite(nextAt) ? { ...rest, nextAt } : lead;
}

/** Takes back the last move: its entry goes, and so does the activity it wrote. No new activity. */
function undoLastMove(doc: WorkspaceDoc, b: Business, history: readonly HistoryEntry[], args: MoveArgs, env: PipelineEnv): WorkspaceDoc {
  const dropped = history[history.length - 1]!;
  const kept = history.slice(0, -1);
  // What remains begins with the stored history's first entry; when that lone entry has no member,
  // the lead had no history of its own before the move, and gets none back.
  const noHistory = kept.length === 1 && kept[0]!.by === undefined;
  const { history: _h, ...rest } = storedLead(b);
  const undone = { ...rest, stage: args.stage, movedAt: kept[kept.length - 1]!.at, ...(noHistory ? {} : { history: kept }) };
  const next = withBusiness(doc, { ...b, lead: withNextAt(undone, args.stage, args.nextAt) }, env.now);
  return withoutMoveActivity(next, b.id, dropped, env);
}

export function moveLead(doc: WorkspaceDoc, args: MoveArgs, env: PipelineEnv): WorkspaceDoc {
  const b = businessOf(doc, args.businessId);
  const lead = leadOf(b);
  if (!b || !lead || !isStage(args.stage) || lead.stage === args.stage) return doc;
  const history = workingHistory(lead);
  const timed = finite(args.at);
  if (!timed && isQuickUndo(history, lead, args.stage, env)) return undoLastMove(doc, b, history, args, env);
  const at = timed ? Math.min(Math.max(args.at!, lead.movedAt), env.now) : env.now;
  const entries = [...history, { stage: args.stage, at, by: env.meId }].slice(-HISTORY_KEPT);
  const moved = { ...storedLead(b), stage: args.stage, movedAt: at, history: entries };
  const next = withBusiness(doc, { ...b, lead: withNextAt(moved, args.stage, args.nextAt) }, env.now);
  return activity(next, env, "stage_changed", t("{0} moved {1} to {2}", env.firstName, b.name, stageLabel(args.stage)), b.id);
}

// ---- Update, remove, put back -------------------------------------------------------

export interface LeadChanges {
  value?: number;
  nextStep?: string;
  /** Null clears it. */
  nextAt?: number | null;
}

/** The changes as they may be stored: a whole value of at least 0, a bounded step, no due date in a closed stage. */
function cleanChanges(changes: LeadChanges, lead: Lead): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (finite(changes.value)) out.value = Math.max(0, Math.round(changes.value));
  if (typeof changes.nextStep === "string") out.nextStep = changes.nextStep.trim().slice(0, MAX_NEXT_STEP);
  if (!isClosed(lead.stage) && (changes.nextAt === null || finite(changes.nextAt))) out.nextAt = changes.nextAt;
  return out;
}

/** Merges what the user edited into the lead; its stage and history change only through a move. */
export function updateLead(doc: WorkspaceDoc, businessId: string, changes: LeadChanges, env: PipelineEnv): WorkspaceDoc {
  const b = businessOf(doc, businessId);
  const lead = leadOf(b);
  if (!b || !lead) return doc;
  const clean = cleanChanges(changes, lead);
  const stored = storedLead(b);
  const same = (k: string) => stored[k] === clean[k] || (clean[k] === null && stored[k] === undefined);
  if (Object.keys(clean).every(same)) return doc;
  const updated: Record<string, unknown> = { ...stored, ...clean };
  if (updated.nextAt === null) delete updated.nextAt;
  return withBusiness(doc, { ...b, lead: updated }, env.now);
}

/** Takes the business out of the pipeline; `removed` is the stored lead, for putting it back. */
export function removeFromPipeline(doc: WorkspaceDoc, businessId: string, env: PipelineEnv): { doc: WorkspaceDoc; removed: unknown } {
  const b = businessOf(doc, businessId);
  if (!b || !leadOf(b)) return { doc, removed: null };
  return { doc: withBusiness(doc, { ...b, lead: null }, env.now), removed: b.lead };
}

/** Takes many businesses out at once (the undo of adding a list): one copy of the business map whatever their number. */
export function removeManyFromPipeline(doc: WorkspaceDoc, businessIds: readonly string[], env: PipelineEnv): WorkspaceDoc {
  let businesses: WorkspaceDoc["businesses"] | null = null;
  for (const id of businessIds) {
    const b = businessOf(doc, id);
    if (!b || !leadOf(b)) continue;
    businesses ??= { ...doc.businesses };
    businesses[id] = { ...b, lead: null, lastActivityAt: env.now };
  }
  return businesses ? { ...doc, businesses } : doc;
}

/** Sets the lead to the one passed in: the undo of a removal. */
export function putBack(doc: WorkspaceDoc, businessId: string, lead: unknown, env: PipelineEnv): WorkspaceDoc {
  const b = businessOf(doc, businessId);
  if (!b || !readLead(lead) || b.lead === lead) return doc;
  return withBusiness(doc, { ...b, lead }, env.now);
}

// ---- Moves made by other features ---------------------------------------------------

/**
 * Records an e-mail sent to a business (or to no business). A new lead counts
 * as contacted from then on; its history gets the entry at its next move.
 */
export function emailContact(doc: WorkspaceDoc, businessId: string | null, recipient: string, at: number): WorkspaceDoc {
  const b = businessId ? businessOf(doc, businessId) : undefined;
  const env = { now: at, meId: doc.meId, firstName: "" };
  if (!b) return activity(doc, env, "email_sent", t("emailed {0}", recipient));
  const contacted = leadOf(b)?.stage === "new" ? { ...storedLead(b), stage: "contacted", movedAt: at } : b.lead;
  const next = withBusiness(doc, { ...b, lead: contacted }, at);
  return activity(next, env, "email_sent", t("emailed {0} at {1}", recipient, b.name), b.id);
}
