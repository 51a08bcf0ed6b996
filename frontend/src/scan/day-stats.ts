// The workspace's daily statistics: one entry per local day, changed by every
// feature that counts something (scans, finds, reports), so the dashboard's
// charts read one list.

import { localDay } from "../lib/day.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import type { DayStats } from "./records.ts";

/** Days kept; the oldest go first. */
export const STATS_DAYS = 180;

/** Today's statistics entry changed by `add`; a new day starts a new entry; the newest 180 are kept. */
export function addDayStats(doc: WorkspaceDoc, now: number, add: Partial<Record<"scans" | "discovered" | "highOpp" | "reports", number>>): WorkspaceDoc {
  const date = localDay(now);
  const stats = doc.stats as unknown as DayStats[];
  const last = stats[stats.length - 1];
  const base: DayStats = last && last.date === date ? last : { date, scans: 0, discovered: 0, highOpp: 0, reports: 0 };
  const next = { ...base };
  for (const [key, n] of Object.entries(add) as Array<[keyof typeof add, number]>) next[key] = (Number(base[key]) || 0) + n;
  const list = last && last.date === date ? [...stats.slice(0, -1), next] : [...stats, next];
  return { ...doc, stats: list.slice(-STATS_DAYS) };
}
