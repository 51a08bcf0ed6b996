// Rewriting report sections with the AI engine. The engine itself is bound
// from outside (until one is, rewriting is unavailable and every refresh uses
// the template text); what a report asks and what it accepts back live here.
//
// The AI is told the figures and given the template text as its draft. Its
// answer is read as untrusted text: a paragraph that is too short, too long or
// that holds a number the report never gave it is dropped and listed, so a
// client never reads an invented figure under the user's name. What is kept
// is stored and shown as plain text only.

import type { Lang } from "../i18n/i18n.ts";
import type { SectionKind } from "./types.ts";

export const MIN_PARAGRAPH = 30;
export const MAX_PARAGRAPH = 900;

/** The map is a picture: there is nothing for the AI to write. */
export function canRewrite(kind: SectionKind): boolean {
  return kind !== "map";
}

export type Figures = Readonly<Record<string, number>>;

export interface RewriteResult {
  /** The new body of each rewritten kind. */
  bodies: Partial<Record<SectionKind, string>>;
  /** Names the AI that wrote them, for the note under each section. */
  ai: string;
  /** Paragraphs left out, for the message that says so. */
  dropped: string[];
}

export type Progress = (phase: string) => void;

/** The one door to the AI engine. */
export type RewriteSeam = (
  kinds: readonly SectionKind[],
  facts: Figures,
  drafts: Partial<Record<SectionKind, string>>,
  onProgress: Progress,
  signal: AbortSignal,
) => Promise<RewriteResult>;

let bound: RewriteSeam | null = null;

/** Binds the AI engine; null unbinds it. */
export function bindRewrite(seam: RewriteSeam | null): void {
  bound = seam;
}

export function rewriteAvailable(): boolean {
  return bound !== null;
}

export class RewriteUnavailable extends Error {
  constructor() {
    super("AI rewriting isn’t available");
  }
}

export const rewrite: RewriteSeam = (kinds, facts, drafts, onProgress, signal) => {
  if (!bound) return Promise.reject(new RewriteUnavailable());
  return bound(kinds, facts, drafts, onProgress, signal);
};

// ---- The question ------------------------------------------------------------------------

/** What the engine is asked: the figures as facts, each kind's template text as its draft. */
export function rewritePrompt(kinds: readonly SectionKind[], facts: Figures, drafts: Partial<Record<SectionKind, string>>, lang: Lang): string {
  const language = lang === "fr" ? "French" : "English";
  const lines = [
    `Rewrite the sections of a local market report for a small-business owner, in ${language}.`,
    "Use only the facts below. Do not add any number that is not listed. Keep each paragraph between " +
      `${MIN_PARAGRAPH} and ${MAX_PARAGRAPH} characters. Plain text only: no markup, no lists, no headings.`,
    'Answer with one JSON object mapping each section kind to its text, paragraphs separated by one blank line, e.g. {"summary": "…"}.',
    "",
    "Facts:",
    ...Object.entries(facts).map(([name, value]) => `- ${name}: ${value}`),
  ];
  for (const kind of kinds) {
    if (!canRewrite(kind)) continue;
    lines.push("", `Draft of "${kind}":`, drafts[kind] ?? "");
  }
  return lines.join("\n");
}

// ---- The answer ---------------------------------------------------------------------------

const NUMBER = /\d+(?:[.,\u00a0\u202f ]\d+)*/g;

/** The values a number as written may stand for: with "," or "." as a decimal point, or as grouping. */
function readings(token: string): number[] {
  const plain = token.replace(/[\u00a0\u202f ]/g, "");
  const out = new Set<number>();
  out.add(Number(plain.replace(/[.,]/g, "")));
  const lastMark = Math.max(plain.lastIndexOf("."), plain.lastIndexOf(","));
  if (lastMark > 0) out.add(Number(plain.slice(0, lastMark).replace(/[.,]/g, "") + "." + plain.slice(lastMark + 1)));
  return [...out].filter(Number.isFinite);
}

/** Every number a reader may see in the texts the engine was given, as it may be written back. */
export function allowedNumbers(facts: Figures, drafts: Partial<Record<SectionKind, string>>): Set<number> {
  const allowed = new Set<number>();
  const add = (n: number) => {
    allowed.add(n);
    allowed.add(Math.round(n));
    allowed.add(Math.round(n * 10) / 10);
  };
  for (const value of Object.values(facts)) if (Number.isFinite(value)) add(value);
  for (const text of Object.values(drafts)) for (const token of text?.match(NUMBER) ?? []) readings(token).forEach(add);
  return allowed;
}

function onlyKnownNumbers(paragraph: string, allowed: ReadonlySet<number>): boolean {
  return (paragraph.match(NUMBER) ?? []).every((token) => readings(token).some((n) => allowed.has(n)));
}

/** The kept paragraphs of one answer and the ones left out. */
export function checkParagraphs(text: string, allowed: ReadonlySet<number>): { body: string; dropped: string[] } {
  const kept: string[] = [];
  const dropped: string[] = [];
  for (const raw of text.replace(/\r\n?/g, "\n").split(/\n\s*\n/)) {
    const paragraph = raw.trim();
    if (!paragraph) continue;
    const fits = paragraph.length >= MIN_PARAGRAPH && paragraph.length <= MAX_PARAGRAPH;
    (fits && onlyKnownNumbers(paragraph, allowed) ? kept : dropped).push(paragraph);
  }
  return { body: kept.join("\n\n"), dropped };
}

/**
 * Reads the engine's answer: one JSON object of texts by kind. Kinds not asked
 * for are ignored; a kind whose every paragraph is dropped keeps no new body,
 * so its section stays as it was.
 */
export function readRewrite(answer: string, kinds: readonly SectionKind[], facts: Figures, drafts: Partial<Record<SectionKind, string>>, ai: string): RewriteResult {
  let parsed: unknown;
  try {
    parsed = JSON.parse(answer.trim().replace(/^```(?:json)?\s*|```$/g, ""));
  } catch {
    throw new Error("The AI’s answer couldn’t be read.");
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error("The AI’s answer couldn’t be read.");
  const allowed = allowedNumbers(facts, drafts);
  const result: RewriteResult = { bodies: {}, ai, dropped: [] };
  for (const kind of kinds) {
    const text = (parsed as Record<string, unknown>)[kind];
    if (!canRewrite(kind) || typeof text !== "string") continue;
    const { body, dropped } = checkParagraphs(text, allowed);
    if (body) result.bodies[kind] = body;
    result.dropped.push(...dropped);
  }
  return result;
}
