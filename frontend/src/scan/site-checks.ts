// Checking the websites a scan found through the host's checker, four at a
// time, giving up when the computer seems to have lost its connection.

import type { Clock } from "../lib/clock.ts";
import type { SiteFacts } from "./records.ts";

export const CHECK_WORKERS = 4;
export const FAILURES_TO_STOP = 6;
export const APPLY_EVERY_MS = 400;

export interface CheckRunOptions {
  websites: readonly string[];
  check(website: string): Promise<SiteFacts | null>;
  /** False once the scan is stopped, replaced or cancelled. */
  live(): boolean;
  clock: Clock;
  /** Hands over answers to apply, keyed by website, and how many were checked. */
  apply(answers: ReadonlyMap<string, SiteFacts>, checked: number): void;
}

export interface CheckRunResult {
  checked: number;
  skipped: boolean;
}

/** Whether `next` may replace `earlier` as a business's facts. */
export function replacesFacts(earlier: SiteFacts | undefined, next: SiteFacts): boolean {
  if (!earlier || next.error !== "timeout") return true;
  return !(earlier.url === next.url && !earlier.error);
}

export async function runSiteChecks(opts: CheckRunOptions): Promise<CheckRunResult> {
  const { websites, clock } = opts;
  let nextIndex = 0;
  let checked = 0;
  let failures = 0;
  let skipped = false;
  let held: Array<[string, SiteFacts]> = [];
  let released = new Map<string, SiteFacts>();
  let lastApply = -Infinity;
  let applyTimer: number | null = null;

  const flush = () => {
    if (applyTimer !== null) {
      clock.clearTimeout(applyTimer);
      applyTimer = null;
    }
    lastApply = clock.now();
    const batch = released;
    released = new Map();
    if (opts.live()) opts.apply(batch, checked);
  };
  const scheduleApply = () => {
    if (applyTimer !== null) return;
    const wait = Math.max(0, lastApply + APPLY_EVERY_MS - clock.now());
    if (wait === 0) flush();
    else applyTimer = clock.setTimeout(flush, wait);
  };

  const worker = async () => {
    while (!skipped && nextIndex < websites.length && opts.live()) {
      const website = websites[nextIndex++]!;
      let facts: SiteFacts | null;
      try {
        facts = await opts.check(website);
      } catch {
        facts = null;
      }
      if (skipped || !opts.live()) return;
      checked++;
      if (facts && facts.error === "network") {
        failures++;
      } else if (facts && facts.error === "timeout") {
        failures++;
        held.push([website, facts]);
      } else {
        failures = 0;
        for (const [w, f] of held) released.set(w, f);
        held = [];
        if (facts) released.set(website, facts);
      }
      if (failures >= FAILURES_TO_STOP) {
        skipped = true;
        held = [];
      }
      scheduleApply();
    }
  };

  await Promise.all(Array.from({ length: Math.min(CHECK_WORKERS, websites.length) }, () => worker()));
  if (!skipped) for (const [w, f] of held) released.set(w, f);
  flush();
  return { checked, skipped };
}
