// What a call leads to. The outcome is logged, and turns into the lead's
// next step, a task, a stage move or a note, so no lead goes quiet. Moves
// go through the pipeline, so they get their history and activity like any
// other; the undo puts the business back and takes out everything written.

import { t } from "../i18n/i18n.ts";
import { newId } from "../lib/ids.ts";
import { leadOf } from "../pipeline/lead.ts";
import { addToPipeline, moveLead, updateLead, type PipelineEnv } from "../pipeline/operations.ts";
import type { Stage } from "../pipeline/stages.ts";
import { addNote, cleanNote } from "../pages/businesses/edits.ts";
import type { BusinessRecord } from "../scan/records.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import { contactOf } from "./contact.ts";
import { dayAt } from "./hours.ts";

export const OUTCOMES = ["no_answer", "voicemail", "not_now", "interested", "meeting", "not_interested", "wrong_number"] as const;
export type Outcome = (typeof OUTCOMES)[number];

/** The outcomes in which the business was reached. */
export const REACHED: ReadonlySet<Outcome> = new Set(["not_now", "interested", "meeting", "not_interested"]);
const MOVES_TO_CONTACTED: ReadonlySet<Outcome> = new Set(["voicemail", "not_now", "interested", "meeting", "not_interested"]);

export function isOutcome(v: unknown): v is Outcome {
  return typeof v === "string" && (OUTCOMES as readonly string[]).includes(v);
}

export function outcomeLabel(o: Outcome): string {
  switch (o) {
    case "no_answer": return t("No answer");
    case "voicemail": return t("Voicemail");
    case "not_now": return t("Not now");
    case "interested": return t("Interested");
    case "meeting": return t("Meeting booked");
    case "not_interested": return t("Not interested");
    case "wrong_number": return t("Wrong number");
  }
}

export function outcomeHint(o: Outcome): string {
  switch (o) {
    case "no_answer": return t("Nothing changes");
    case "voicemail": return t("Follow-up email tomorrow");
    case "not_now": return t("Call back in 2 weeks");
    case "interested": return t("Send the proposal tomorrow");
    case "meeting": return t("Pick a time");
    case "not_interested": return t("Mark as lost?");
    case "wrong_number": return t("Find the right number");
  }
}

export interface CallRecord extends Row {
  businessId: string;
  ownerId: string;
  at: number;
  outcome: Outcome;
  notes?: string;
  durationSec?: number;
}

export interface TaskRecord extends Row {
  createdAt: number;
  ownerId: string;
  done: boolean;
  title: string;
  dueAt: number;
  businessId: string;
  priority: "normal" | "high";
  source: "lead";
  notes?: string;
}

export interface OutcomeArgs {
  businessId: string;
  outcome: Outcome;
  notes?: string;
  durationSec?: number;
  /** The meeting's time; day 1 at 10:00 when not given. */
  meetingAt?: number;
  /** For "not interested": move the lead to lost. */
  markLost?: boolean;
}

export interface OutcomeResult {
  log: CallRecord;
  addedLead: boolean;
  /** The stage the lead moved to, when it moved. */
  stage?: Stage;
  nextStep?: { text: string; at: number };
  task?: TaskRecord;
  /** The voicemail's follow-up task. */
  followUp?: TaskRecord;
  meeting?: { at: number };
  lost: boolean;
}

/** What the undo of a recorded outcome needs: the business as it was and the ids of what was written. */
export interface OutcomeUndo {
  business: WorkspaceDoc["businesses"][string];
  callId: string;
  taskIds: string[];
  activityIds: string[];
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function callRecord(args: OutcomeArgs, env: PipelineEnv): CallRecord {
  const notes = cleanNote(args.notes ?? "");
  const log: CallRecord = { id: newId("cl", env.now), businessId: args.businessId, ownerId: env.meId, at: env.now, outcome: args.outcome };
  if (notes) log.notes = notes;
  if (finite(args.durationSec)) log.durationSec = Math.max(0, Math.round(args.durationSec));
  return log;
}

function task(businessId: string, title: string, dueAt: number, priority: TaskRecord["priority"], env: PipelineEnv, notes?: string): TaskRecord {
  return { id: newId("tk", env.now), createdAt: env.now, ownerId: env.meId, done: false, title, dueAt, businessId, priority, source: "lead", ...(notes ? { notes } : {}) };
}

/** The step the outcome sets, and the task it adds. */
function plan(args: OutcomeArgs, who: string, env: PipelineEnv): { nextStep?: { text: string; at: number }; task?: TaskRecord; meeting?: { at: number } } {
  const id = args.businessId;
  const day = (n: number, hour: number) => dayAt(env.now, n, hour);
  switch (args.outcome) {
    case "voicemail":
      return { task: task(id, t("Send {0} a follow-up email after the voicemail", who), day(1, 0), "normal", env, t("Mention the voicemail and the one number that matters most.")) };
    case "not_now":
      return { nextStep: { text: t("Call back"), at: day(14, 10) } };
    case "interested":
      return { nextStep: { text: t("Send the proposal"), at: day(1, 10) } };
    case "meeting": {
      const at = finite(args.meetingAt) ? args.meetingAt : day(1, 10);
      return { nextStep: { text: t("Meeting with {0}", who), at }, task: task(id, t("Send {0} the agenda and a calendar invite", who), day(0, 0), "high", env), meeting: { at } };
    }
    case "not_interested":
      return args.markLost ? {} : { nextStep: { text: t("Check back in three months"), at: day(90, 10) } };
    case "wrong_number":
      return { nextStep: { text: t("Find the right phone number"), at: day(1, 9) } };
    default:
      return {};
  }
}

function move(doc: WorkspaceDoc, businessId: string, stage: Stage, env: PipelineEnv): WorkspaceDoc {
  return moveLead(doc, { businessId, stage }, env);
}

/** Records a call's outcome; null (and nothing written) for a business that isn't in the workspace. */
export function recordOutcome(doc: WorkspaceDoc, args: OutcomeArgs, env: PipelineEnv): { doc: WorkspaceDoc; result: OutcomeResult; undo: OutcomeUndo } | null {
  const before = Object.prototype.hasOwnProperty.call(doc.businesses, args.businessId) ? doc.businesses[args.businessId]! : undefined;
  if (!before || !isOutcome(args.outcome)) return null;
  const log = callRecord(args, env);
  let next: WorkspaceDoc = { ...doc, calls: [log, ...(Array.isArray(doc.calls) ? doc.calls : [])] };
  const result: OutcomeResult = { log, addedLead: false, lost: false };
  const undo: OutcomeUndo = { business: before, callId: log.id, taskIds: [], activityIds: [] };
  const activityBefore = new Set(doc.activity);
  const hadLead = leadOf(before) !== null;
  if (!hadLead) next = addToPipeline(next, { businessIds: [args.businessId] }, env);
  const lead = leadOf(next.businesses[args.businessId]);
  if (lead) {
    result.addedLead = !hadLead;
    const stageBefore = lead.stage;
    if (MOVES_TO_CONTACTED.has(args.outcome) && (stageBefore === "new" || stageBefore === "researching")) next = move(next, args.businessId, "contacted", env);
    if (args.outcome === "not_interested" && args.markLost) {
      next = move(next, args.businessId, "lost", env);
      result.lost = leadOf(next.businesses[args.businessId])?.stage === "lost";
    }
    const stageAfter = leadOf(next.businesses[args.businessId])?.stage;
    if (stageAfter && stageAfter !== stageBefore) result.stage = stageAfter;
    const who = contactOf(before as BusinessRecord).firstName ?? before.name;
    const steps = plan(args, who, env);
    if (steps.nextStep) {
      next = updateLead(next, args.businessId, { nextStep: steps.nextStep.text, nextAt: steps.nextStep.at }, env);
      result.nextStep = steps.nextStep;
    }
    if (steps.task) {
      next = { ...next, tasks: [steps.task, ...next.tasks] };
      result.task = steps.task;
      undo.taskIds.push(steps.task.id);
      if (args.outcome === "voicemail") result.followUp = steps.task;
    }
    if (steps.meeting) result.meeting = steps.meeting;
    if (log.notes) next = addNote(next, args.businessId, { id: newId("nt", env.now), at: env.now, text: t("Call · {0}: {1}", outcomeLabel(args.outcome), log.notes), authorId: env.meId });
  }
  undo.activityIds = next.activity.filter((a) => !activityBefore.has(a)).map((a) => a.id);
  return { doc: next, result, undo };
}

/** Takes a recorded outcome back: the business as it was, without the call, its task and its activity entries. */
export function undoOutcome(doc: WorkspaceDoc, undo: OutcomeUndo): WorkspaceDoc {
  const id = undo.business.id;
  const businesses = Object.prototype.hasOwnProperty.call(doc.businesses, id) ? { ...doc.businesses, [id]: undo.business } : doc.businesses;
  const tasks = new Set(undo.taskIds);
  const activity = new Set(undo.activityIds);
  return {
    ...doc,
    businesses,
    calls: (Array.isArray(doc.calls) ? doc.calls : []).filter((c) => c.id !== undo.callId),
    tasks: doc.tasks.filter((x) => !tasks.has(x.id)),
    activity: doc.activity.filter((a) => !activity.has(a.id)),
  };
}
