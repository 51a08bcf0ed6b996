// The ranked entries of a workspace. Scoring every business of a large
// workspace takes longer than a person waits for a list, so the work is done
// in short slices that leave the page responsive: until it is finished the
// list shows the businesses in the workspace's own order, unranked, and the
// slices also run in the background as soon as this page's code is loaded.
//
// Entries are remembered per business object: the workspace replaces a
// business whenever it changes, so an edit to one note rebuilds one entry,
// not five thousand. The sort that follows the scoring is sliced too (a
// merge sort that stops between merges): sorting thousands of businesses at
// once held the page for longer than a frame can wait.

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

interface Item {
  b: Business;
  built: Built;
}

const byRank = (x: Item, y: Item) => compareRanked(x.b, y.b, x.built.summary, y.built.summary);

/** A bottom-up merge sort that can stop between merges and go on later. */
interface Sorting {
  from: Item[];
  to: Item[];
  /** Length of the runs already in order; 0 while the first short runs are being sorted. */
  width: number;
  at: number;
}

const RUN = 32;

function startSorting(doc: WorkspaceDoc, list: readonly Business[]): Sorting {
  const from = list.map((b) => ({ b, built: build(doc, b) }));
  return { from, to: new Array<Item>(from.length), width: 0, at: 0 };
}

function sortRun(a: Item[], lo: number, hi: number): void {
  for (let i = lo + 1; i < hi; i++) {
    const x = a[i]!;
    let j = i - 1;
    for (; j >= lo && byRank(a[j]!, x) > 0; j--) a[j + 1] = a[j]!;
    a[j + 1] = x;
  }
}

function merge(from: Item[], to: Item[], lo: number, mid: number, hi: number): void {
  let i = lo;
  let j = mid;
  for (let k = lo; k < hi; k++) to[k] = j >= hi || (i < mid && byRank(from[i]!, from[j]!) <= 0) ? from[i++]! : from[j++]!;
}

/** Sorts on until `until`; true once the whole list is in order (in `from`). */
function sortSlice(s: Sorting, until: number): boolean {
  const n = s.from.length;
  while (s.width === 0) {
    if (s.at >= n) {
      s.width = RUN;
      s.at = 0;
      break;
    }
    sortRun(s.from, s.at, Math.min(s.at + RUN, n));
    s.at += RUN;
    if (performance.now() >= until) return false;
  }
  while (s.width < n) {
    while (s.at < n) {
      const mid = Math.min(s.at + s.width, n);
      const hi = Math.min(s.at + 2 * s.width, n);
      merge(s.from, s.to, s.at, mid, hi);
      s.at = hi;
      if (s.at < n && performance.now() >= until) return false;
    }
    [s.from, s.to] = [s.to, s.from];
    s.width *= 2;
    s.at = 0;
    if (s.width < n && performance.now() >= until) return false;
  }
  return true;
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
  sorting: Sorting | null;
  /** What the list shows until the ranking is done: made once, so pages keep what they worked out from it. */
  provisional: ListEntry[] | null;
  result: Ranking | null;
  timer: ReturnType<typeof setTimeout> | null;
}

let job: Job | null = null;

/** Bumped as background ranking moves on, for what shows its progress. */
export const rankingProgress = signal(0);
/**
 * Bumped only when a ranking is done. A page that filters and sorts the
 * whole list follows this one: following every step of the progress made it
 * redo all of that for thousands of businesses several times a second.
 */
export const rankingFinished = signal(0);

const SLICE_MS = 12;
const LARGE = 400;
const NOTIFY_MS = 150;

function sameSource(j: Job | null, doc: WorkspaceDoc): boolean {
  return !!j && j.businesses === doc.businesses && j.order === doc.businessOrder && j.scoring === doc.scoring;
}

function jobFor(doc: WorkspaceDoc): Job {
  if (job && sameSource(job, doc)) return job;
  if (job?.timer) clearTimeout(job.timer);
  job = { businesses: doc.businesses, order: doc.businessOrder, scoring: doc.scoring, list: businessesOf(doc), next: 0, sorting: null, provisional: null, result: null, timer: null };
  return job;
}

function finish(j: Job): Ranking {
  const entries = j.sorting!.from.map((i) => i.built.entry);
  j.sorting = null;
  j.result = { entries, done: true, scored: j.list.length, total: j.list.length };
  return j.result;
}

/** Scores the next businesses, then sorts them, for at most `budgetMs`; true when the ranking is ready to finish. */
function work(doc: WorkspaceDoc, j: Job, budgetMs: number): boolean {
  const until = performance.now() + budgetMs;
  while (j.next < j.list.length) {
    build(doc, j.list[j.next]!);
    j.next++;
    if ((j.next & 7) === 0 && performance.now() >= until) return false;
  }
  j.sorting ??= startSorting(doc, j.list);
  return sortSlice(j.sorting, until);
}

function schedule(doc: WorkspaceDoc, j: Job): void {
  if (j.timer || j.result) return;
  let lastNotice = performance.now();
  const step = () => {
    j.timer = null;
    if (job !== j) return;
    // A caller that needed the order at once may have finished the job meanwhile.
    if (j.result || work(doc, j, SLICE_MS)) {
      if (!j.result) finish(j);
      rankingProgress.value++;
      rankingFinished.value++;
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
  if (work(doc, j, budget)) return finish(j);
  schedule(doc, j);
  j.provisional ??= j.list.map((b) => builtFor(doc, b)?.entry ?? pendingEntry(b));
  return { entries: j.provisional, done: false, scored: j.next, total: j.list.length };
}

/** How far the ranking of this workspace has got, without doing any of it. */
export function rankingStatus(doc: WorkspaceDoc): { done: boolean; scored: number; total: number } {
  const j = jobFor(doc);
  return { done: j.result !== null, scored: j.next, total: j.list.length };
}

/** Every business, best first, computed at once (tests and callers that must have the final order). */
export function rankedEntries(doc: WorkspaceDoc): ListEntry[] {
  const j = jobFor(doc);
  if (j.result) return j.result.entries;
  work(doc, j, Number.POSITIVE_INFINITY);
  return finish(j).entries;
}

/** Starts scoring a workspace in the background, so the list is ready when it is opened. */
export function warmRanking(doc: WorkspaceDoc): void {
  const j = jobFor(doc);
  if (!j.result) schedule(doc, j);
}
