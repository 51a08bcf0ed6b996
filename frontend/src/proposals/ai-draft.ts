// Drafting a proposal's words with the AI engine: the title, the personal
// introduction and a short plan of how the offer fixes what was found. The
// program writes every figure, price, timeline and term itself, so the AI is
// told the facts and asked only for words, and its answer goes through the
// checks in ai-check.ts before anything reaches the proposal.
//
// The engine is bound from outside; until it is, drafting is unavailable and
// the page says why. Tests bind a fake.

import { t, translate, type Lang } from "../i18n/i18n.ts";
import { offerById } from "../offers/offers.ts";
import type { Finding, OfferRecord, ProposalRecord } from "../offers/types.ts";
import { categoryById, businessById, type BusinessRecord } from "../scan/records.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import { checkDraft, MAX_PARAGRAPHS, MAX_PLAN_LINES, PARAGRAPH_LENGTH, PLAN_LINE_LENGTH, TITLE_LENGTH } from "./ai-check.ts";
import { FINDINGS, type FindingSource } from "./findings.ts";
import { escapeHtml, updateProposal, type ProposalEnv } from "./operations.ts";
import { proposalRow, readProposal } from "./records.ts";

export const MAX_REVENUE_FINDINGS = 3;
export const MAX_WEBSITE_FINDINGS = 4;

export type DraftPhase = "thinking" | "writing";

/** What the engine is asked to do, as the AI client takes it. */
export interface DraftRequest {
  task: "proposal";
  json: true;
  effort: "high";
  maxOutputTokens: number;
  timeoutMs: number;
  system: string;
  prompt: string;
}

/** The one door to the engine: the parsed JSON answer, or a rejection with the text to show. */
export type DraftSeam = (request: DraftRequest, onProgress: (phase: DraftPhase) => void, signal: AbortSignal) => Promise<unknown>;

let bound: DraftSeam | null = null;

export function bindDraft(seam: DraftSeam | null): void {
  bound = seam;
}

export function draftAvailable(): boolean {
  return bound !== null;
}

// ---- The facts --------------------------------------------------------------------------

export interface DraftFacts {
  lang: Lang;
  agencyName: string;
  business: { name: string; category: string; neighborhood: string; facts: string[] };
  /** Demonstration data: its reviews and rankings are part of the story. */
  sample: boolean;
  offer: { name: string; description: string; includes: string[] };
  revenueFindings: Finding[];
  websiteFindings: Finding[];
}

const text = (v: unknown): string => (typeof v === "string" ? v.replace(/\s+/g, " ").trim() : "");

/** What the listing says, in words only: the checks would drop any number the AI repeated. */
function businessFacts(b: BusinessRecord): string[] {
  const facts: string[] = [];
  const website = text(b.website);
  facts.push(website ? `Website: ${website}` : "No website listed");
  facts.push(text(b.phone) ? "A phone number is listed" : "No phone number listed");
  facts.push(text(b.hours) ? "Opening hours are listed" : "No opening hours listed");
  return facts;
}

export function draftFacts(doc: WorkspaceDoc, p: ProposalRecord, business: BusinessRecord, offer: OfferRecord, ctx: { lang: Lang; agencyName: string; now: number; findings?: FindingSource }): DraftFacts {
  const findings = ctx.findings ?? FINDINGS;
  const category = categoryById(text(business.category));
  return {
    lang: ctx.lang,
    agencyName: ctx.agencyName,
    business: { name: text(business.name), category: category ? translate(ctx.lang, category.label) : text(business.category), neighborhood: text(business.neighborhood), facts: businessFacts(business) },
    sample: business.source === undefined || business.source === null,
    offer: { name: text(offer.name), description: text(offer.description), includes: offer.includes.map(text).filter((i) => i !== "") },
    revenueFindings: p.includeAudit ? findings.revenue(doc, business, ctx.now).slice(0, MAX_REVENUE_FINDINGS) : [],
    websiteFindings: p.includeDiagnosis ? findings.website(doc, business, ctx.now).slice(0, MAX_WEBSITE_FINDINGS) : [],
  };
}

// ---- The question -------------------------------------------------------------------------

export function systemText(lang: Lang): string {
  const language = lang === "fr" ? "French" : "English";
  return [
    "You write the words of a proposal that a small web and marketing agency sends to the owner of a local business: its title, a personal introduction, and a short plan of how the offer fixes what was found.",
    "The program supplies every figure, price, timeline and term. Never write a number, a price, a date or a percentage, and never promise results.",
    "Do not mention reviews, ratings or search rankings unless the facts list them, and never claim awards, guarantees, testimonials, revenue or conversion rates.",
    `Write in ${language}.`,
    "Style: warm, plain and specific. Short sentences. No jargon, no Markdown, no emoji, no exclamation marks.",
    `Answer with one JSON object: {"title": "…", "intro": ["…"], "plan": ["…"]}. The title has ${TITLE_LENGTH.min} to ${TITLE_LENGTH.max} characters; ` +
      `the introduction at most ${MAX_PARAGRAPHS} paragraphs of ${PARAGRAPH_LENGTH.min} to ${PARAGRAPH_LENGTH.max} characters; ` +
      `the plan 2 to ${MAX_PLAN_LINES} lines of ${PLAN_LINE_LENGTH.min} to ${PLAN_LINE_LENGTH.max} characters. Do not greet by name: the program adds the greeting.`,
  ].join("\n");
}

const findingLines = (list: readonly Finding[]) => list.map((f) => `- ${f.label}${f.fact ? `: ${f.fact}` : ""}`);

export function draftPrompt(f: DraftFacts): string {
  const lines = [
    `Business: ${f.business.name}`,
    `Category: ${f.business.category}`,
    ...(f.business.neighborhood ? [`Neighbourhood: ${f.business.neighborhood}`] : []),
    "Facts:",
    ...f.business.facts.map((fact) => `- ${fact}`),
    `Agency: ${f.agencyName}`,
    `Offer: ${f.offer.name}`,
    ...(f.offer.description ? [`Offer description: ${f.offer.description}`] : []),
    ...(f.offer.includes.length > 0 ? ["The offer includes:", ...f.offer.includes.map((i) => `- ${i}`)] : []),
  ];
  if (f.revenueFindings.length > 0) lines.push("What the revenue estimate found:", ...findingLines(f.revenueFindings));
  if (f.websiteFindings.length > 0) lines.push("What the website checks found:", ...findingLines(f.websiteFindings));
  return lines.join("\n");
}

export function draftRequest(f: DraftFacts): DraftRequest {
  return { task: "proposal", json: true, effort: "high", maxOutputTokens: 5_000, timeoutMs: 300_000, system: systemText(f.lang), prompt: draftPrompt(f) };
}

// ---- Putting a draft in place --------------------------------------------------------------

/** The kept words in the proposal: the title when there is one, the introduction when any paragraph passed, the plan as checked. */
export function applyDraft(doc: WorkspaceDoc, id: string, draft: { title?: string; intro: string[]; plan: string[] }, env: ProposalEnv): WorkspaceDoc {
  return updateProposal(
    doc,
    id,
    {
      ...(draft.title ? { title: draft.title } : {}),
      ...(draft.intro.length > 0 ? { intro: draft.intro.map((p) => `<p>${escapeHtml(p)}</p>`).join("") } : {}),
      plan: draft.plan,
    },
    env,
  );
}

export interface DraftDeps {
  doc(): WorkspaceDoc;
  change(step: (doc: WorkspaceDoc) => WorkspaceDoc): void;
  env(doc: WorkspaceDoc): ProposalEnv;
  agencyName: string;
  onProgress(phase: DraftPhase): void;
  seam?: DraftSeam;
}

export interface DraftOutcome {
  /** The proposal's row before the draft, for Undo. */
  before: Row;
  notes: string[];
}

export class DraftFailed extends Error {
  constructor(message: string, readonly notes: readonly string[] = []) {
    super(message);
  }
}

function parts(doc: WorkspaceDoc, id: string): { row: Row; p: ProposalRecord; business: BusinessRecord; offer: OfferRecord } | null {
  const row = proposalRow(doc, id);
  const p = readProposal(row);
  const business = p ? businessById(doc, p.businessId) : undefined;
  const offer = p ? offerById(doc, p.offerId) : undefined;
  return row && p && business && offer ? { row, p, business, offer } : null;
}

/** Drafts and puts in place the words of one proposal; rejects with `DraftFailed` holding the text to show. */
export async function draftProposal(id: string, deps: DraftDeps, signal: AbortSignal): Promise<DraftOutcome> {
  const seam = deps.seam ?? bound;
  if (!seam) throw new DraftFailed(t("Connect an AI provider in Settings → AI to draft with AI."));
  const start = parts(deps.doc(), id);
  if (!start) throw new DraftFailed(t("The business or the offer is gone."));
  const env = deps.env(deps.doc());
  const facts = draftFacts(deps.doc(), start.p, start.business, start.offer, { lang: start.p.lang ?? env.lang, agencyName: deps.agencyName, now: env.now, findings: env.findings });
  let writing = false;
  const write = () => {
    if (writing) return;
    writing = true;
    deps.onProgress("writing");
  };
  deps.onProgress("thinking");
  const answer = await seam(draftRequest(facts), (phase) => phase === "writing" && write(), signal);
  write();
  const checked = checkDraft(answer, facts.sample);
  if (!checked.ok) throw new DraftFailed(checked.error, checked.notes);
  const now = parts(deps.doc(), id);
  if (!now) throw new DraftFailed(t("The business or the offer is gone."));
  deps.change((doc) => applyDraft(doc, id, checked, deps.env(doc)));
  return { before: now.row, notes: checked.notes };
}
