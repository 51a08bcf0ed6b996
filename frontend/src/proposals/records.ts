// Reading stored proposals. Rows come from this version, older ones, restored
// archives and hand edits, so every field is read with its own rule and a row
// that is not a proposal reads as nothing. The introduction stays HTML here:
// it is only ever shown through the sanitiser.

import { translate, type Lang } from "../i18n/i18n.ts";
import { frozenRowReader, type Row, type WorkspaceDoc } from "../store/document.ts";
import type { DecisionChannel, Finding, ProposalRecord, ProposalStatus } from "../offers/types.ts";

export const MAX_TITLE = 200;
export const MAX_INTRO = 20_000;
export const MAX_NOTE = 2_000;
export const MAX_NAME = 120;
export const MAX_PLAN_LINE = 240;
const MAX_FINDINGS = 20;
const MAX_FINDING_TEXT = 300;

export const STATUSES: readonly ProposalStatus[] = ["draft", "sent", "viewed", "accepted", "declined"];
export const CHANNELS: readonly DecisionChannel[] = ["email", "phone", "in_person", "other"];

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function isStatus(value: unknown): value is ProposalStatus {
  return typeof value === "string" && (STATUSES as readonly string[]).includes(value);
}

export function isChannel(value: unknown): value is DecisionChannel {
  return typeof value === "string" && (CHANNELS as readonly string[]).includes(value);
}

export { isOpen } from "../offers/quotes.ts";

/** A plain one-line text: control characters turned to spaces, trimmed, bounded. */
export function lineText(value: unknown, max: number): string {
  if (typeof value !== "string") return "";
  // eslint-disable-next-line no-control-regex
  return value.replace(/[\u0000-\u001f\u007f\u2028\u2029]+/g, " ").trim().slice(0, max);
}

/** A note as typed: line ends kept, trimmed, bounded. */
export function noteText(value: unknown, max = MAX_NOTE): string {
  return typeof value === "string" ? value.replace(/\r\n?/g, "\n").trim().slice(0, max) : "";
}

export function readFindings(value: unknown): Finding[] {
  if (!Array.isArray(value)) return [];
  const out: Finding[] = [];
  for (const item of value) {
    if (!isRecord(item)) continue;
    const label = lineText(item.label, MAX_FINDING_TEXT);
    if (label) out.push({ label, fact: lineText(item.fact, MAX_FINDING_TEXT) });
    if (out.length === MAX_FINDINGS) break;
  }
  return out;
}

function readPlan(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.map((line) => lineText(line, MAX_PLAN_LINE)).filter((line) => line !== "").slice(0, 6);
}

/** The stored row as a proposal, or null when it isn't one. */
export const readProposal = frozenRowReader(readFresh);

function readFresh(v: Record<string, unknown>): ProposalRecord | null {
  if (typeof v.id !== "string" || v.id === "" || typeof v.businessId !== "string" || typeof v.offerId !== "string") return null;
  const createdAt = finite(v.createdAt) ? v.createdAt : 0;
  const out: ProposalRecord = {
    id: v.id,
    businessId: v.businessId,
    offerId: v.offerId,
    optionId: typeof v.optionId === "string" ? v.optionId : "",
    title: lineText(v.title, MAX_TITLE),
    intro: typeof v.intro === "string" ? v.intro.slice(0, MAX_INTRO) : "",
    includeAudit: v.includeAudit === true,
    includeDiagnosis: v.includeDiagnosis !== false,
    status: isStatus(v.status) ? v.status : "draft",
    createdAt,
    updatedAt: finite(v.updatedAt) ? v.updatedAt : createdAt,
    validUntil: finite(v.validUntil) ? v.validUntil : 0,
  };
  for (const key of ["sentAt", "viewedAt", "sendOpenedAt", "decidedAt"] as const) if (finite(v[key])) out[key] = v[key] as number;
  if (isChannel(v.decidedVia)) out.decidedVia = v.decidedVia;
  const note = noteText(v.decisionNote);
  if (note) out.decisionNote = note;
  const by = lineText(v.acceptedBy, MAX_NAME);
  if (by) out.acceptedBy = by;
  if (Array.isArray(v.diagnosisSnapshot)) out.diagnosisSnapshot = readFindings(v.diagnosisSnapshot);
  const plan = readPlan(v.plan);
  if (plan.length > 0) out.plan = plan;
  if (v.lang === "en" || v.lang === "fr") out.lang = v.lang;
  return out;
}

/** Every readable proposal of the workspace, newest first. */
export function proposalsOf(doc: WorkspaceDoc): ProposalRecord[] {
  const out: ProposalRecord[] = [];
  for (const row of doc.proposals ?? []) {
    const p = readProposal(row);
    if (p) out.push(p);
  }
  return out;
}

export function proposalRow(doc: WorkspaceDoc, id: string): Row | undefined {
  return (doc.proposals ?? []).find((r) => r.id === id);
}

export function proposalById(doc: WorkspaceDoc, id: string): ProposalRecord | undefined {
  const row = proposalRow(doc, id);
  return row ? (readProposal(row) ?? undefined) : undefined;
}

// ---- Labels ------------------------------------------------------------------------

export function statusLabel(status: ProposalStatus, lang: Lang): string {
  switch (status) {
    case "draft": return translate(lang, "Draft");
    case "sent": return translate(lang, "Sent");
    case "viewed": return translate(lang, "Viewed");
    case "accepted": return translate(lang, "Accepted");
    case "declined": return translate(lang, "Declined");
  }
}

/** How an answer came in, as a sentence ends: "by email", "in person"; nothing for "other". */
export function channelText(via: DecisionChannel | undefined, lang: Lang): string {
  switch (via) {
    case "email": return translate(lang, "by email");
    case "phone": return translate(lang, "by phone");
    case "in_person": return translate(lang, "in person");
    default: return "";
  }
}

/** "Accepted by phone", "Declined · answer recorded"; null unless an answer was recorded with its channel. */
export function answerLabel(p: Pick<ProposalRecord, "status" | "decidedVia">, lang: Lang): string | null {
  if ((p.status !== "accepted" && p.status !== "declined") || !p.decidedVia) return null;
  const accepted = p.status === "accepted";
  const channel = channelText(p.decidedVia, lang);
  const text = channel
    ? translate(lang, accepted ? "Accepted {0}" : "Declined {0}", [channel])
    : translate(lang, accepted ? "Accepted · answer recorded" : "Declined · answer recorded");
  return text.charAt(0).toUpperCase() + text.slice(1);
}
