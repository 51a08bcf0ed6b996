// The day's numbers from the workspace's daily statistics. Entries are kept
// by local calendar day ("YYYY-MM-DD"); stored data may hold anything, so a
// bad entry counts as nothing rather than breaking the home page.

import { localDay } from "../../lib/day.ts";

export interface DayNumbers {
  scans: number;
  discovered: number;
  highOpp: number;
  reports: number;
}

export const ZERO: DayNumbers = { scans: 0, discovered: 0, highOpp: 0, reports: 0 };

/** The local calendar day of a time, as the statistics store it. */
export const dayKey = localDay;

function num(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0;
}

function add(a: DayNumbers, e: Record<string, unknown>): DayNumbers {
  return { scans: a.scans + num(e.scans), discovered: a.discovered + num(e.discovered), highOpp: a.highOpp + num(e.highOpp), reports: a.reports + num(e.reports) };
}

/** The numbers of one day; several entries for the same day (merged workspaces) add up. */
export function numbersOn(stats: readonly unknown[], day: string): DayNumbers {
  let total = ZERO;
  for (const e of stats) {
    if (typeof e === "object" && e !== null && (e as Record<string, unknown>).date === day) total = add(total, e as Record<string, unknown>);
  }
  return total;
}

/** The numbers of the `days` calendar days that end today. */
export function numbersOfLastDays(stats: readonly unknown[], now: number, days: number): DayNumbers {
  const wanted = new Set<string>();
  const d = new Date(now);
  for (let i = 0; i < days; i++) {
    wanted.add(dayKey(new Date(d.getFullYear(), d.getMonth(), d.getDate() - i, 12).getTime()));
  }
  let total = ZERO;
  for (const e of stats) {
    if (typeof e === "object" && e !== null && wanted.has(String((e as Record<string, unknown>).date))) total = add(total, e as Record<string, unknown>);
  }
  return total;
}

/** "just now", "5 min ago", "3 h ago", "yesterday", then the date. */
export function agoParts(at: number, now: number): { unit: "now" | "min" | "h" | "yesterday" | "date"; n: number } {
  const s = Math.max(0, Math.floor((now - at) / 1000));
  if (s < 60) return { unit: "now", n: 0 };
  if (s < 3600) return { unit: "min", n: Math.floor(s / 60) };
  if (dayKey(at) === dayKey(now)) return { unit: "h", n: Math.floor(s / 3600) };
  const y = new Date(now);
  if (dayKey(at) === dayKey(new Date(y.getFullYear(), y.getMonth(), y.getDate() - 1, 12).getTime())) return { unit: "yesterday", n: 0 };
  return { unit: "date", n: 0 };
}

/** The start of the local calendar day `daysBack` days before the day of `now`. */
export function dayStart(now: number, daysBack = 0): number {
  const d = new Date(now);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - daysBack).getTime();
}

/**
 * The distinct businesses that scans finished in [from, to) found, each
 * once however many of those scans listed it; ids no longer in the
 * workspace are left out.
 */
export function businessesFoundBetween(scans: readonly unknown[], businesses: Readonly<Record<string, unknown>>, from: number, to: number): Set<string> {
  const ids = new Set<string>();
  for (const s of scans) {
    if (typeof s !== "object" || s === null) continue;
    const { status, completedAt, businessIds } = s as Record<string, unknown>;
    if (status !== "completed" || typeof completedAt !== "number" || completedAt < from || completedAt >= to || !Array.isArray(businessIds)) continue;
    for (const id of businessIds) if (typeof id === "string" && Object.prototype.hasOwnProperty.call(businesses, id)) ids.add(id);
  }
  return ids;
}
