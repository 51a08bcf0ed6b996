// Every change a proposal makes to the workspace. Each is a pure step from one
// workspace version to the next, handed to the workspace's change function;
// a step that finds nothing to change (a missing id, the wrong status)
// returns the same document.
//
// The steps that answer for the client or send the proposal also move the
// business's lead and write activity. They return what their Undo needs: the
// proposal and lead as they were, and the ids of the activity entries they
// wrote, so taking one back leaves no trace of it.

import { lang, t, translate, type Lang } from "../i18n/i18n.ts";
import { newId } from "../lib/ids.ts";
import { addUse, offerById } from "../offers/offers.ts";
import { chosenOption } from "../offers/quotes.ts";
import type { DecisionChannel, Finding, ProposalRecord, ProposalStatus } from "../offers/types.ts";
import { leadOf } from "../pipeline/lead.ts";
import { addToPipeline, moveLead, type PipelineEnv } from "../pipeline/operations.ts";
import { businessById, type BusinessRecord } from "../scan/records.ts";
import { addActivity } from "../store/activity.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import { FINDINGS, type FindingSource } from "./findings.ts";
import {
  channelText, isChannel, isOpen, isStatus, lineText, MAX_INTRO, MAX_NAME, MAX_PLAN_LINE, MAX_TITLE, noteText, proposalRow, readFindings, readProposal,
} from "./records.ts";

/** Who acts and when, and the language new proposals are written in. */
export interface ProposalEnv {
  now: number;
  meId: string;
  /** The member's first name as activity texts show it. */
  firstName: string;
  lang: Lang;
  /** Where findings come from; the program's own sources when absent. */
  findings?: FindingSource;
}

export const VALID_DAYS = 30;
/** The personalisation field the mail composer fills per recipient; stored as it is. */
export const FIRST_NAME_FIELD = "{{first_name|there}}";

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * The end of a validity that starts at `at`: 23:59 local time, 30 calendar
 * days later. Calendar days, not 24-hour steps, so a clock change in between
 * never moves it to 00:59 or 22:59.
 */
export function validityFrom(at: number): number {
  const d = new Date(at);
  d.setDate(d.getDate() + VALID_DAYS);
  d.setHours(23, 59, 0, 0);
  return d.getTime();
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

const paragraphs = (texts: readonly string[]) => texts.map((p) => `<p>${escapeHtml(p)}</p>`).join("");

// ---- Reading what a step needs ----------------------------------------------------------

function findingsOf(env: ProposalEnv): FindingSource {
  return env.findings ?? FINDINGS;
}

function pipelineEnvOf(env: ProposalEnv): PipelineEnv {
  return { now: env.now, meId: env.meId, firstName: env.firstName };
}

/** The website-check findings of the proposal's business now; none when the business is gone. */
function snapshotOf(doc: WorkspaceDoc, p: ProposalRecord, env: ProposalEnv): Finding[] {
  const b = businessById(doc, p.businessId);
  return b ? findingsOf(env).website(doc, b, env.now) : [];
}

// ---- Writing rows ---------------------------------------------------------------------------

/** The fields this version writes; a cleared one must leave the stored row too. */
const FIELDS: readonly (keyof ProposalRecord)[] = [
  "id", "businessId", "offerId", "optionId", "title", "intro", "includeAudit", "includeDiagnosis", "status", "createdAt", "updatedAt", "validUntil",
  "sentAt", "viewedAt", "sendOpenedAt", "decidedAt", "decidedVia", "decisionNote", "acceptedBy", "diagnosisSnapshot", "plan", "lang",
];

/** The stored row of a proposal; fields written by other versions are carried along. */
function rowOf(p: ProposalRecord, previous?: Row): Row {
  const row: Record<string, unknown> = { ...(previous ?? {}) };
  for (const key of FIELDS) delete row[key];
  return Object.assign(row, p) as Row;
}

function listOf(doc: WorkspaceDoc): Row[] {
  return doc.proposals ?? [];
}

function replaceProposal(doc: WorkspaceDoc, p: ProposalRecord): WorkspaceDoc {
  return { ...doc, proposals: listOf(doc).map((r) => (r.id === p.id ? rowOf(p, r) : r)) };
}

function without<K extends keyof ProposalRecord>(p: ProposalRecord, ...keys: K[]): ProposalRecord {
  const out = { ...p };
  for (const k of keys) delete out[k];
  return out;
}

function activity(doc: WorkspaceDoc, env: ProposalEnv, kind: string, text: string, p: ProposalRecord): WorkspaceDoc {
  return addActivity(doc, { id: newId("act", env.now), at: env.now, actorId: env.meId, kind, text, proposalId: p.id, businessId: p.businessId });
}

// ---- Create ------------------------------------------------------------------------------------

export interface CreateArgs {
  businessId: string;
  offerId: string;
  optionId?: string;
  includeAudit?: boolean;
  includeDiagnosis?: boolean;
  lang?: Lang;
}

/** The three paragraphs a new proposal opens with, its text escaped and the first-name field kept for the composer. */
export function defaultIntro(lang: Lang, businessName: string, audit: boolean, websiteFindings: boolean): string {
  const second = audit
    ? translate(lang, "Thanks for taking the time to talk. Below is what we found when we looked at how {0} shows up online, what it’s likely costing you, and how we’d fix it.", [businessName])
    : websiteFindings
      ? translate(lang, "Thanks for taking the time to talk. Below is what we found when we checked {0}’s website, and how we’d fix it.", [businessName])
      : translate(lang, "Thanks for taking the time to talk. Here’s what we’d do for {0}, what it costs and how we’d get started.", [businessName]);
  return paragraphs([
    translate(lang, "Hi {0},", [FIRST_NAME_FIELD]),
    second,
    translate(lang, "Everything is fixed-price and in plain words. If anything is unclear, reply to my email and I’ll walk you through it."),
  ]);
}

/**
 * A new draft, first in the list. When the business or the offer is missing a
 * fresh id comes back and nothing is created: callers check the record exists.
 */
export function createProposal(doc: WorkspaceDoc, args: CreateArgs, env: ProposalEnv): { doc: WorkspaceDoc; id: string } {
  const id = newId("pr", env.now);
  const business = businessById(doc, args.businessId);
  const offer = offerById(doc, args.offerId);
  if (!business || !offer) return { doc, id };
  const lang = args.lang ?? env.lang;
  const name = lineText(business.name, MAX_TITLE);
  const findings = findingsOf(env);
  const includeAudit = args.includeAudit ?? findings.revenue(doc, business, env.now).length > 0;
  const includeDiagnosis = args.includeDiagnosis ?? true;
  const websiteFound = includeDiagnosis && findings.website(doc, business, env.now).length > 0;
  const proposal: ProposalRecord = {
    id,
    businessId: business.id,
    offerId: offer.id,
    optionId: chosenOption({ optionId: args.optionId ?? "" }, offer)?.id ?? "",
    title: lineText(translate(lang, "{0} for {1}", [offer.name, name]), MAX_TITLE),
    intro: defaultIntro(lang, name, includeAudit, websiteFound),
    includeAudit,
    includeDiagnosis,
    status: "draft",
    createdAt: env.now,
    updatedAt: env.now,
    validUntil: validityFrom(env.now),
    lang,
  };
  return { doc: { ...doc, proposals: [rowOf(proposal), ...listOf(doc)] }, id };
}

// ---- Update ----------------------------------------------------------------------------------

export interface ProposalChange {
  title?: string;
  intro?: string;
  offerId?: string;
  optionId?: string;
  includeAudit?: boolean;
  includeDiagnosis?: boolean;
  status?: ProposalStatus;
  validUntil?: number;
  viewedAt?: number;
  lang?: Lang;
  /** An empty list removes the plan. */
  plan?: readonly string[];
}

function merged(p: ProposalRecord, c: ProposalChange): ProposalRecord {
  const next = { ...p };
  if (c.title !== undefined) next.title = lineText(c.title, MAX_TITLE) || p.title;
  if (typeof c.intro === "string") next.intro = c.intro.slice(0, MAX_INTRO);
  if (typeof c.offerId === "string" && c.offerId) next.offerId = c.offerId;
  if (typeof c.optionId === "string") next.optionId = c.optionId;
  if (typeof c.includeAudit === "boolean") next.includeAudit = c.includeAudit;
  if (typeof c.includeDiagnosis === "boolean") next.includeDiagnosis = c.includeDiagnosis;
  if (isStatus(c.status)) next.status = c.status;
  if (finite(c.validUntil)) next.validUntil = c.validUntil;
  if (finite(c.viewedAt)) next.viewedAt = c.viewedAt;
  if (c.lang === "en" || c.lang === "fr") next.lang = c.lang;
  if (Array.isArray(c.plan)) {
    const plan = c.plan.map((l) => lineText(l, MAX_PLAN_LINE)).filter((l) => l !== "");
    if (plan.length > 0) next.plan = plan;
    else delete next.plan;
  }
  return next;
}

/** Merges the change and stamps it; an answer's status takes the findings as they are now. */
export function updateProposal(doc: WorkspaceDoc, id: string, change: ProposalChange, env: ProposalEnv): WorkspaceDoc {
  const p = readProposal(proposalRow(doc, id));
  if (!p) return doc;
  let next = merged(p, change);
  if (next.status !== p.status) {
    next = without(next, "sendOpenedAt");
    if (isOpen(p.status) && !isOpen(next.status)) next.diagnosisSnapshot = snapshotOf(doc, p, env);
  }
  return replaceProposal(doc, { ...next, updatedAt: env.now });
}

/** Records that the user opened the e-mail composer to send it: a send seen in the mail after this marks it sent. */
export function noteComposerOpened(doc: WorkspaceDoc, id: string, env: Pick<ProposalEnv, "now">): WorkspaceDoc {
  const p = readProposal(proposalRow(doc, id));
  if (!p) return doc;
  return replaceProposal(doc, { ...p, sendOpenedAt: env.now, updatedAt: env.now });
}

// ---- Remove, put back, duplicate --------------------------------------------------------------

/** Takes the proposal out; `record` is the stored row and `index` its place, for putting it back. */
export function removeProposal(doc: WorkspaceDoc, id: string): { doc: WorkspaceDoc; record: Row | null; index: number } {
  const list = listOf(doc);
  const index = list.findIndex((r) => r.id === id);
  if (index < 0) return { doc, record: null, index: -1 };
  return { doc: { ...doc, proposals: list.filter((_, i) => i !== index) }, record: list[index]!, index };
}

/** Puts a removed proposal back at `index`, clamped to the list; nothing when its id is there already. */
export function putBackProposal(doc: WorkspaceDoc, record: Row, index: number): WorkspaceDoc {
  const list = listOf(doc);
  if (list.some((r) => r.id === record.id)) return doc;
  const at = Math.max(0, Math.min(list.length, Number.isFinite(index) ? Math.trunc(index) : 0));
  return { ...doc, proposals: [...list.slice(0, at), record, ...list.slice(at)] };
}

/** A new draft of the same words for the same business and offer, placed just before the one it copies. */
export function duplicateProposal(doc: WorkspaceDoc, id: string, env: ProposalEnv): { doc: WorkspaceDoc; id: string | null } {
  const list = listOf(doc);
  const index = list.findIndex((r) => r.id === id);
  const p = index < 0 ? null : readProposal(list[index]);
  if (!p) return { doc, id: null };
  const lang = p.lang ?? env.lang;
  const copy: ProposalRecord = {
    id: newId("pr", env.now),
    businessId: p.businessId,
    offerId: p.offerId,
    optionId: p.optionId,
    title: lineText(translate(lang, "{0} (copy)", [p.title]), MAX_TITLE),
    intro: p.intro,
    includeAudit: p.includeAudit,
    includeDiagnosis: p.includeDiagnosis,
    status: "draft",
    createdAt: env.now,
    updatedAt: env.now,
    validUntil: validityFrom(env.now),
    ...(p.plan ? { plan: p.plan } : {}),
    ...(p.lang ? { lang: p.lang } : {}),
  };
  return { doc: { ...doc, proposals: [...list.slice(0, index), rowOf(copy), ...list.slice(index)] }, id: copy.id };
}

// ---- Steps with an Undo ----------------------------------------------------------------------

/** What taking a step back needs. */
export interface Undo {
  proposal: Row;
  businessId: string;
  /** The stored lead before the step (null: the business had none); absent when the step leaves leads alone. */
  lead?: { before: unknown };
  /** The activity entries the step wrote. */
  activityIds: string[];
  /** The offer whose use count the step raised. */
  usedOfferId?: string;
}

export interface Stepped {
  doc: WorkspaceDoc;
  /** Null when nothing changed. */
  undo: Undo | null;
}

const unchanged = (doc: WorkspaceDoc): Stepped => ({ doc, undo: null });

function newActivityIds(before: WorkspaceDoc, after: WorkspaceDoc): string[] {
  const known = new Set(before.activity.map((a) => a.id));
  return after.activity.filter((a) => !known.has(a.id)).map((a) => a.id);
}

function stepped(before: WorkspaceDoc, after: WorkspaceDoc, row: Row, p: ProposalRecord, opts: { lead: boolean; usedOfferId?: string }): Stepped {
  const b = businessById(before, p.businessId);
  return {
    doc: after,
    undo: {
      proposal: row,
      businessId: p.businessId,
      ...(opts.lead ? { lead: { before: b && leadOf(b) ? b.lead : null } } : {}),
      activityIds: newActivityIds(before, after),
      ...(opts.usedOfferId ? { usedOfferId: opts.usedOfferId } : {}),
    },
  };
}

/** Takes a step back: the proposal and lead as they were, its activity and offer use gone. */
export function undoStep(doc: WorkspaceDoc, undo: Undo, now: number): WorkspaceDoc {
  let next = doc;
  if (listOf(next).some((r) => r.id === undo.proposal.id)) {
    next = { ...next, proposals: listOf(next).map((r) => (r.id === undo.proposal.id ? undo.proposal : r)) };
  }
  const b = businessById(next, undo.businessId);
  if (undo.lead && b && b.lead !== undo.lead.before) {
    next = { ...next, businesses: { ...next.businesses, [b.id]: { ...b, lead: undo.lead.before } } };
  }
  if (undo.activityIds.length > 0) {
    const gone = new Set(undo.activityIds);
    next = { ...next, activity: next.activity.filter((a) => !gone.has(a.id)) };
  }
  return undo.usedOfferId ? addUse(next, undo.usedOfferId, now, -1) : next;
}

const SENDS_FROM: ReadonlySet<string> = new Set(["new", "researching", "contacted"]);

function moveToProposalStage(doc: WorkspaceDoc, businessId: string, at: number, env: ProposalEnv): WorkspaceDoc {
  const lead = leadOf(businessById(doc, businessId));
  if (!lead || !SENDS_FROM.has(lead.stage)) return doc;
  return moveLead(doc, { businessId, stage: "proposal", at }, pipelineEnvOf(env));
}

/** A won deal: the lead moves to won at `at`, or the business joins the pipeline as won. */
function winLead(doc: WorkspaceDoc, businessId: string, at: number, env: ProposalEnv): WorkspaceDoc {
  const b = businessById(doc, businessId);
  if (!b) return doc;
  if (leadOf(b)) return moveLead(doc, { businessId, stage: "won", at }, pipelineEnvOf(env));
  return addToPipeline(doc, { businessIds: [businessId], stage: "won", at }, pipelineEnvOf(env));
}

export interface MarkSentArgs {
  /** When it was sent; now when absent. */
  at?: number;
  /** A send the program noticed by itself: no activity and no offer use. */
  silent?: boolean;
}

/** A draft becomes sent; its validity runs at least 30 days from the send. */
export function markSent(doc: WorkspaceDoc, id: string, args: MarkSentArgs, env: ProposalEnv): Stepped {
  const row = proposalRow(doc, id);
  const p = readProposal(row);
  if (!row || !p || p.status !== "draft") return unchanged(doc);
  const at = finite(args.at) ? args.at : env.now;
  const sent: ProposalRecord = {
    ...without(p, "sendOpenedAt"),
    status: "sent",
    sentAt: at,
    validUntil: p.validUntil > at ? p.validUntil : validityFrom(at),
    updatedAt: env.now,
  };
  let next = replaceProposal(doc, sent);
  let usedOfferId: string | undefined;
  if (!args.silent) {
    next = activity(next, env, "offer_saved", t("{0} sent the proposal “{1}”", env.firstName, p.title), p);
    const counted = addUse(next, p.offerId, env.now);
    if (counted !== next) usedOfferId = p.offerId;
    next = counted;
  }
  next = moveToProposalStage(next, p.businessId, at, env);
  return stepped(doc, next, row, p, { lead: true, ...(usedOfferId ? { usedOfferId } : {}) });
}

export interface Answer {
  outcome: "accepted" | "declined";
  at?: number;
  by?: string;
  via?: DecisionChannel;
  note?: string;
  optionId?: string;
}

function answerText(env: ProposalEnv, accepted: boolean, who: string, title: string, channel: string): string {
  if (accepted) return channel ? t("{0} recorded that {1} accepted “{2}” {3}", env.firstName, who, title, channel) : t("{0} recorded that {1} accepted “{2}”", env.firstName, who, title);
  return channel ? t("{0} recorded that {1} declined “{2}” {3}", env.firstName, who, title, channel) : t("{0} recorded that {1} declined “{2}”", env.firstName, who, title);
}

/** The client's answer to a sent or viewed proposal, as the user heard it. */
export function recordAnswer(doc: WorkspaceDoc, id: string, answer: Answer, env: ProposalEnv): Stepped {
  const row = proposalRow(doc, id);
  const p = readProposal(row);
  if (!row || !p || (p.status !== "sent" && p.status !== "viewed")) return unchanged(doc);
  if (answer.outcome !== "accepted" && answer.outcome !== "declined") return unchanged(doc);
  const accepted = answer.outcome === "accepted";
  const from = p.sentAt ?? p.createdAt;
  const at = Math.min(Math.max(finite(answer.at) ? answer.at : env.now, from), env.now);
  const by = lineText(answer.by, MAX_NAME);
  const note = noteText(answer.note);
  const via: DecisionChannel = isChannel(answer.via) ? answer.via : "other";
  const offer = offerById(doc, p.offerId);
  const offered = accepted && offer?.paymentOptions.some((o) => o.id === answer.optionId);
  const decided: ProposalRecord = {
    ...without(p, "sendOpenedAt", "acceptedBy", "decisionNote"),
    status: answer.outcome,
    optionId: offered ? answer.optionId! : p.optionId,
    diagnosisSnapshot: snapshotOf(doc, p, env),
    decidedAt: at,
    decidedVia: via,
    updatedAt: env.now,
    ...(accepted && by ? { acceptedBy: by } : {}),
    ...(note ? { decisionNote: note } : {}),
  };
  const business = businessById(doc, p.businessId);
  const who = by || lineText(business?.name, MAX_NAME) || t("The client");
  let next = replaceProposal(doc, decided);
  next = activity(next, env, accepted ? "proposal_accepted" : "proposal_declined", answerText(env, accepted, who, p.title, channelText(via, lang.value)), p);
  if (accepted) next = winLead(next, p.businessId, at, env);
  return stepped(doc, next, row, p, { lead: true });
}

function decidedInPreview(doc: WorkspaceDoc, id: string, env: ProposalEnv, outcome: "accepted" | "declined", name: string): Stepped {
  const row = proposalRow(doc, id);
  const p = readProposal(row);
  if (!row || !p || !isOpen(p.status)) return unchanged(doc);
  const accepted = outcome === "accepted";
  const decided: ProposalRecord = {
    ...without(p, "sendOpenedAt", "acceptedBy", "decidedVia", "decisionNote"),
    status: outcome,
    decidedAt: env.now,
    diagnosisSnapshot: snapshotOf(doc, p, env),
    updatedAt: env.now,
    ...(accepted && name ? { acceptedBy: name } : {}),
  };
  let next = replaceProposal(doc, decided);
  if (accepted) {
    const who = name || lineText(businessById(doc, p.businessId)?.name, MAX_NAME) || t("The client");
    next = activity(next, env, "proposal_accepted", t("{0} accepted “{1}” in the proposal preview (simulated)", who, p.title), p);
    next = winLead(next, p.businessId, env.now, env);
  } else {
    next = activity(next, env, "proposal_declined", t("“{0}” was declined in the proposal preview (simulated)", p.title), p);
  }
  return stepped(doc, next, row, p, { lead: accepted });
}

/** The client's "yes" in the preview inside the program, signed with their name. */
export function acceptInPreview(doc: WorkspaceDoc, id: string, name: string, env: ProposalEnv): Stepped {
  return decidedInPreview(doc, id, env, "accepted", lineText(name, MAX_NAME));
}

export function declineInPreview(doc: WorkspaceDoc, id: string, env: ProposalEnv): Stepped {
  return decidedInPreview(doc, id, env, "declined", "");
}

/** A decided proposal goes back to where it stood before the answer; the answer and its snapshot go. */
export function reopenProposal(doc: WorkspaceDoc, id: string, env: ProposalEnv): Stepped {
  const row = proposalRow(doc, id);
  const p = readProposal(row);
  if (!row || !p || isOpen(p.status)) return unchanged(doc);
  const status: ProposalStatus = p.viewedAt !== undefined ? "viewed" : p.sentAt !== undefined ? "sent" : "draft";
  const reopened = { ...without(p, "sendOpenedAt", "decidedAt", "decidedVia", "decisionNote", "acceptedBy", "diagnosisSnapshot"), status, updatedAt: env.now };
  return stepped(doc, replaceProposal(doc, reopened), row, p, { lead: false });
}

/** The findings a decided proposal shows: its snapshot; an open one shows them as they are now. */
export function shownFindings(doc: WorkspaceDoc, p: ProposalRecord, business: BusinessRecord | undefined, env: Pick<ProposalEnv, "now" | "findings">): Finding[] {
  if (!isOpen(p.status) && p.diagnosisSnapshot) return readFindings(p.diagnosisSnapshot);
  return business ? (env.findings ?? FINDINGS).website(doc, business, env.now) : [];
}
