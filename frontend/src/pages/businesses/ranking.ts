// The ranked entries of a workspace. Scoring every business of a large
// workspace takes longer than a person waits for a list, so the work is done
// in short slices that leave the page responsive: until it is finished the
// list shows the businesses in the workspace's own order, unranked, and the
// slices also run in the background as soon as this page's code is loaded.
//
// Entries are remembered per business object: the workspace replaces a
// business whenever it changes, so an edit to one note rebuilds one entry,
// not five thousand.

import { signal } from "@preact/signals";
import { t } from "../../i18n/i18n.ts";
import { categoryById } from "../../scan/records.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { buildEntry, websiteState, type Business, type ListEntry, type ScoreSummary } from "./model.ts";
import { compareRanked, summaryOf, websiteStateOf } from "./scores.ts";

interface Built {
  settings: unknown;
  entry: ListEntry;
  summary: ScoreSummary;
}

const built = new WeakMap<object, Built>();
const provisional = new WeakMap<object, ListEntry>();

export function categoryLabel(id: string): string {
  const c = categoryById(id);
  return c ? t(c.label) : id;
}

function builtFor(doc: WorkspaceDoc, b: Business): Built | undefined {
  const known = built.get(b);
  return known && known.settings === doc.scoring ? known : undefined;
}

function build(doc: WorkspaceDoc, b: Business): Built {
  const known = builtFor(doc, b);
  if (known) return known;
  const summary = summaryOf(doc, b);
  const fresh = { settings: doc.scoring, summary, entry: buildEntry(b, summary, websiteStateOf(doc, b), categoryLabel) };
  built.set(b, fresh);
  return fresh;
}

/** The entry of one business, scored now when it hasn't been: a board shows a screenful of cards, not the whole ranking. */
export function entryOf(doc: WorkspaceDoc, b: Business): ListEntry {
  return build(doc, b).entry;
}

const PENDING: ScoreSummary = { score: 0, tier: "low", confidence: "low", scored: false };

/** An entry shown while its score is still being worked out. */
function pendingEntry(b: Business): ListEntry {
  let e = provisional.get(b);
  if (!e) {
    e = buildEntry(b, PENDING, websiteState(b), categoryLabel, true);
    provisional.set(b, e);
  }
  return e;
}

/** The businesses of the workspace's order, each once, skipping ids without a record. */
function businessesOf(doc: WorkspaceDoc): Business[] {
  const out: Business[] = [];
  const seen = new Set<string>();
  for (const id of doc.businessOrder) {
    if (seen.has(id) || !Object.prototype.hasOwnProperty.call(doc.businesses, id)) continue;
    seen.add(id);
    out.push(doc.businesses[id]!);
  }
  return out;
}

function rank(doc: WorkspaceDoc, list: readonly Business[]): ListEntry[] {
  const items = list.map((b) => ({ b, built: build(doc, b) }));
  items.sort((x, y) => compareRanked(x.b, y.b, x.built.summary, y.built.summary));
  return items.map((i) => i.built.entry);
}

export interface Ranking {
  entries: ListEntry[];
  /** False while scores are still being worked out; the entries are then in the workspace's order. */
  done: boolean;
  scored: number;
  total: number;
}

interface Job {
  businesses: unknown;
  order: unknown;
  scoring: unknown;
  list: Business[];
  next: number;
  result: Ranking | null;
  timer: ReturnType<typeof setTimeout> | null;
}

let job: Job | null = null;

/** Bumped as background ranking moves on, so pages showing it render again. */
export const rankingProgress = signal(0);

const SLICE_MS = 12;
const LARGE = 400;
const NOTIFY_MS = 150;

function sameSource(j: Job | null, doc: WorkspaceDoc): boolean {
  return !!j && j.businesses === doc.businesses && j.order === doc.businessOrder && j.scoring === doc.scoring;
}

function jobFor(doc: WorkspaceDoc): Job {
  if (job && sameSource(job, doc)) return job;
  if (job?.timer) clearTimeout(job.timer);
  job = { businesses: doc.businesses, order: doc.businessOrder, scoring: doc.scoring, list: businessesOf(doc), next: 0, result: null, timer: null };
  return job;
}

function finish(doc: WorkspaceDoc, j: Job): Ranking {
  j.result = { entries: rank(doc, j.list), done: true, scored: j.list.length, total: j.list.length };
  return j.result;
}

/** Scores the next businesses for at most `budgetMs`; true when every one is scored. */
function work(doc: WorkspaceDoc, j: Job, budgetMs: number): boolean {
  const until = performance.now() + budgetMs;
  while (j.next < j.list.length) {
    build(doc, j.list[j.next]!);
    j.next++;
    if ((j.next & 7) === 0 && performance.now() >= until) return false;
  }
  return true;
}

function schedule(doc: WorkspaceDoc, j: Job): void {
  if (j.timer || j.result) return;
  let lastNotice = performance.now();
  const step = () => {
    j.timer = null;
    if (job !== j) return;
    if (work(doc, j, SLICE_MS)) {
      finish(doc, j);
      rankingProgress.value++;
      return;
    }
    if (performance.now() - lastNotice >= NOTIFY_MS) {
      lastNotice = performance.now();
      rankingProgress.value++;
    }
    j.timer = setTimeout(step, 0);
  };
  j.timer = setTimeout(step, 0);
}

/**
 * Every business of the workspace, best opportunity first, when that can be
 * had within `budgetMs`; otherwise the workspace's order while the rest is
 * scored in the background (watch `rankingProgress`).
 */
export function rankingOf(doc: WorkspaceDoc, budgetMs = 80): Ranking {
  const j = jobFor(doc);
  if (j.result) return j.result;
  // A workspace this large cannot be scored within the budget anyway: list it at once.
  const budget = j.list.length - j.next > LARGE ? 0 : budgetMs;
  if (work(doc, j, budget)) return finish(doc, j);
  schedule(doc, j);
  const entries = j.list.map((b) => builtFor(doc, b)?.entry ?? pendingEntry(b));
  return { entries, done: false, scored: j.next, total: j.list.length };
}

/** Every business, best first, computed at once (tests and callers that must have the final order). */
export function rankedEntries(doc: WorkspaceDoc): ListEntry[] {
  const j = jobFor(doc);
  if (j.result) return j.result.entries;
  work(doc, j, Number.POSITIVE_INFINITY);
  return finish(doc, j).entries;
}

/** Starts scoring a workspace in the background, so the list is ready when it is opened. */
export function warmRanking(doc: WorkspaceDoc): void {
  const j = jobFor(doc);
  if (!j.result) schedule(doc, j);
}
