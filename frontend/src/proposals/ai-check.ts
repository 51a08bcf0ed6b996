// Reading the AI's draft of a proposal's words as untrusted text. A client
// reads these words under the user's name, so each one must stay inside
// what the program knows: no number it didn't supply, no promised results,
// no reviews, ratings or rankings of a business it has no such facts for,
// no awards, guarantees or figures it can't back. A text that fails is left
// out and named in a note, so the user sees what was dropped and why.

import { t } from "../i18n/i18n.ts";

export const TITLE_LENGTH = { min: 8, max: 80 } as const;
export const PARAGRAPH_LENGTH = { min: 30, max: 520 } as const;
export const PLAN_LINE_LENGTH = { min: 12, max: 240 } as const;
export const MAX_PARAGRAPHS = 4;
export const MAX_PLAN_LINES = 6;

export interface CheckedDraft {
  /** Absent when the AI gave none or it was dropped. */
  title?: string;
  intro: string[];
  plan: string[];
  /** What was left out, and why. */
  notes: string[];
}

export type DraftCheck = ({ ok: true } & CheckedDraft) | { ok: false; error: string; notes: string[] };

// Word lists, English and French, since the AI answers in the proposal's
// language. Stems match the start of a word; a match anywhere drops the text.
const word = (stems: readonly string[]) => new RegExp(`(?<![\\p{L}\\p{N}])(?:${stems.join("|")})`, "iu");

const PROMISES = word([
  "guarantee[sd]? results", "will (?:increase|double|triple|boost|grow|skyrocket)", "more (?:customers|clients|bookings|sales|leads|calls|patients|visitors|traffic)",
  "grow your (?:business|sales|revenue)", "boost your", "skyrocket", "we promise", "promis", "you(?:’|')ll (?:get|win|see) more", "you will (?:get|win|see) more",
  "bring in more", "results you can count on", "ensure(?:s)? (?:you|that you) (?:get|win)",
  "plus de (?:clients|réservations|ventes|patients|visiteurs|appels|contacts)", "plus d(?:’|')appels", "augmentera", "doublera", "multipliera",
  "nous (?:vous )?promettons", "promet", "vous (?:allez|aurez|obtiendrez|gagnerez)", "booster", "attirer plus", "garanti(?:r|ssons)? des résultats",
]);

const REVIEWS = word([
  "reviews?", "reviewed", "ratings?", "rated", "stars?(?![\\p{L}])", "\\p{Nd}-star", "five-star", "star rating",
  "avis", "évaluations?", "étoiles?", "notation", "note (?:moyenne|google)", "noté",
]);

const RANKINGS = word([
  "rank", "ranking", "outrank", "first page", "page one", "top (?:of|spot|result)", "search results", "positions? (?:in|on) (?:google|search)",
  "classement", "classé", "première page", "premier résultat", "résultats de recherche", "en tête (?:de|des)", "positionnement",
]);

const CLAIMS = word([
  "awards?", "award-winning", "guarantee", "warrant", "testimonial", "revenue", "income", "profit", "turnover", "conversion", "percent", "roi(?![\\p{L}])",
  "récompens", "primée?s?", "garanti", "témoignage", "chiffre d(?:’|')affaires", "revenus?", "recettes", "bénéfices?", "taux de conversion", "pour ?cent", "pourcentage",
]).source;
const CLAIM = new RegExp(`${CLAIMS}|%`, "iu");

const DIGITS = /\p{Nd}+(?:[.,]\p{Nd}+)*/u;

/** White space collapsed and trimmed. */
function collapse(text: string): string {
  return text.replace(/\s+/gu, " ").trim();
}

/** Why a text can't be used, or null when it can. */
export function contentProblem(text: string, sample: boolean): string | null {
  const number = DIGITS.exec(text);
  if (number) return t("it gives a number ({0}) the facts don’t hold", number[0]);
  if (PROMISES.test(text)) return t("it promises results nobody can guarantee");
  if (!sample && REVIEWS.test(text)) return t("it mentions reviews or ratings, which this business has none of");
  if (!sample && RANKINGS.test(text)) return t("it mentions search rankings, which aren’t known");
  if (CLAIM.test(text)) return t("it makes a claim (award, guarantee, testimonial) the facts don’t back");
  return null;
}

interface Bounds {
  min: number;
  max: number;
}

/** One text checked: kept, or a note saying why not. */
function checkText(raw: string, label: string, bounds: Bounds, sample: boolean, notes: string[]): string | null {
  const text = collapse(raw);
  if (text.length < bounds.min || text.length > bounds.max) {
    notes.push(t("{0}: the AI’s text was too long or too short", label));
    return null;
  }
  const problem = contentProblem(text, sample);
  if (problem) {
    notes.push(t("{0}: {1}", label, problem));
    return null;
  }
  return text;
}

function listOf(value: unknown): string[] {
  if (typeof value === "string") return [value];
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** A list's texts checked in order; repeats go without a note, texts past the limit with one. */
function checkList(value: unknown, limit: number, label: (n: number) => string, bounds: Bounds, sample: boolean, notes: string[]): string[] {
  const kept: string[] = [];
  const seen = new Set<string>();
  listOf(value).forEach((raw, i) => {
    const key = collapse(raw).toLowerCase();
    if (seen.has(key)) return;
    seen.add(key);
    if (i >= limit) {
      notes.push(t("{0}: the AI’s text was too long or too short", label(i + 1)));
      return;
    }
    const text = checkText(raw, label(i + 1), bounds, sample, notes);
    if (text !== null) kept.push(text);
  });
  return kept;
}

/**
 * Checks the AI's answer field by field. `sample` is true for demonstration
 * businesses, whose made-up reviews and rankings the AI may speak of.
 */
export function checkDraft(answer: unknown, sample: boolean): DraftCheck {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) {
    return { ok: false, error: t("The AI answer wasn’t in the expected format."), notes: [] };
  }
  const a = answer as Record<string, unknown>;
  const notes: string[] = [];
  const title = typeof a.title === "string" ? checkText(a.title, t("Title"), TITLE_LENGTH, sample, notes) : null;
  const intro = checkList(a.intro, MAX_PARAGRAPHS, (n) => t("Introduction, paragraph {0}", n), PARAGRAPH_LENGTH, sample, notes);
  let plan = checkList(a.plan, MAX_PLAN_LINES, (n) => t("Plan, line {0}", n), PLAN_LINE_LENGTH, sample, notes);
  if (plan.length < 2) {
    if (plan.length === 1) notes.push(t("Plan: fewer than two lines passed the checks"));
    plan = [];
  }
  if (intro.length === 0 && plan.length === 0) return { ok: false, error: notes[0] ?? t("The AI’s text couldn’t be used."), notes };
  return { ok: true, ...(title !== null ? { title } : {}), intro, plan, notes };
}
