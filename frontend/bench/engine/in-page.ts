// What the engine comparison runs inside a page: the same workloads and
// probes in Chromium and in the program's WebKit window. Bundled into one
// script that puts them on `window.__bmBench`.

import { auditFor, defaultScoring, summaryFor } from "../../src/scoring/index.ts";
import { freezeNew } from "../../src/store/document.ts";
import { Serialiser } from "../../src/store/serialise.ts";
import { SCORING_NOW, scoringWorkspace, serialiseWorkspace } from "../workloads.ts";

function timed(work: () => unknown): number {
  const start = performance.now();
  work();
  return performance.now() - start;
}

/** Score summaries of 10,000 businesses: fresh objects each run, then again after one edit. */
function scoring(runs: number): { cold: number[]; edited: number[] } {
  const cold: number[] = [];
  const edited: number[] = [];
  for (let run = 0; run < runs; run++) {
    const { businesses, diagnoses } = scoringWorkspace(10_000);
    const doc = { diagnoses };
    cold.push(timed(() => {
      for (const b of businesses) summaryFor(b, defaultScoring, auditFor(doc, b), SCORING_NOW);
    }));
    const list = businesses.slice();
    list[137 + run] = Object.freeze({ ...list[137 + run]!, phone: "" });
    edited.push(timed(() => {
      for (const b of list) summaryFor(b, defaultScoring, auditFor(doc, b), SCORING_NOW);
    }));
  }
  return { cold, edited };
}

/** The 20 MB workspace: a fresh serialiser each run, then the same one after one edit. */
function serialise(runs: number): { cold: number[]; edited: number[] } {
  const doc = serialiseWorkspace();
  const cold: number[] = [];
  const edited: number[] = [];
  for (let run = 0; run < runs; run++) {
    const s = new Serialiser();
    cold.push(timed(() => s.serialise(doc)));
    const id = doc.businessOrder[run * 7]!;
    const next = freezeNew({ ...doc, businesses: { ...doc.businesses, [id]: { ...doc.businesses[id]!, score: 100 - run } } });
    // The write copies the linked text into one piece; that belongs to the save too.
    edited.push(timed(() => {
      const text = s.serialise(next);
      text.charCodeAt(text.length >> 1);
    }));
  }
  return { cold, edited };
}

/** From the route change to the frame after the first business row is in the page. */
function firstRows(): Promise<number> {
  return new Promise((resolve) => {
    const start = performance.now();
    const observer = new MutationObserver(() => {
      if (!document.querySelector(".biz-list .biz-row[data-id]")) return;
      observer.disconnect();
      requestAnimationFrame(() => resolve(performance.now() - start));
    });
    observer.observe(document.body, { childList: true, subtree: true });
    location.hash = "/businesses";
  });
}

/** From now until the list is ranked (no "Ranking by opportunity" note left). */
function ranked(): Promise<number> {
  const start = performance.now();
  return new Promise((resolve) => {
    const check = () => {
      if (document.querySelector(".biz-list") && !document.querySelector(".ranking-note")) resolve(performance.now() - start);
      else setTimeout(check, 10);
    };
    check();
  });
}

/** Scrolls the list a screenful per frame and gives the frame times. */
function scroll(frames: number): Promise<number[]> {
  return new Promise((resolve) => {
    const list = document.querySelector(".biz-list") as HTMLElement;
    const times: number[] = [];
    let last = performance.now();
    let i = 0;
    const step = () => {
      const now = performance.now();
      if (i > 0) times.push(now - last);
      last = now;
      if (i++ >= frames) return resolve(times);
      list.scrollTop += 600;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
}

/**
 * The longest time the main thread held on to one piece of work, seen from
 * a timer that asks to run again at once: WebKit has no Long Tasks API, so
 * both engines are measured this way. A gap includes the engine's own
 * minimum timer delay (4 ms once timers nest).
 */
interface Probe { longest: number; over50: number; last: number; running: boolean }
let probe: Probe | null = null;

function startStallProbe(): void {
  const p: Probe = { longest: 0, over50: 0, last: performance.now(), running: true };
  const tick = () => {
    const now = performance.now();
    const gap = now - p.last;
    p.last = now;
    if (gap > p.longest) p.longest = gap;
    if (gap > 50) p.over50++;
    if (p.running) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  probe = p;
}

function stopStallProbe(): { longest: number; over50: number } {
  const p = probe!;
  p.running = false;
  probe = null;
  return { longest: p.longest, over50: p.over50 };
}

/**
 * This page load's end of the load event, the same in both engines; the
 * first contentful paint would say more, but WebKit leaves it out after a
 * reload.
 */
function firstLoad(): number | null {
  const entry = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
  return entry && entry.loadEventEnd > 0 ? entry.loadEventEnd : null;
}

Object.assign(window, { __bmBench: { scoring, serialise, firstRows, ranked, scroll, startStallProbe, stopStallProbe, firstLoad } });
