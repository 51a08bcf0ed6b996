// How measured values read in texts: load times in seconds, real-visitor
// metrics in milliseconds or seconds, layout shift as a plain number, and an
// age as months or years.

import { DAY_MS } from "./context.ts";
import { YEAR_DAYS } from "./rules-freshness.ts";
import type { Say } from "./say.ts";

const MONTH_DAYS = 30.44;

/** Milliseconds as seconds with one decimal: "3.2 s". */
export function secondsText(ms: number, v: Say): string {
  return v.t("{0} s", v.number(ms / 1000, 1, true));
}

/**
 * A real-visitor metric as reported: INP and anything under a second in
 * milliseconds, other times in seconds, and layout shift (reported × 100)
 * as the plain value.
 */
export function fieldValueText(metric: string, value: number, v: Say): string {
  if (metric === "CLS") return v.number(value / 100, 2);
  if (metric === "INP" || value < 1000) return v.t("{0} ms", v.number(Math.round(value), 0));
  return secondsText(value, v);
}

/** "3 months ago", "2 years ago": from `then` to `now`. */
export function ageText(then: number, now: number, v: Say): string {
  const days = Math.max(0, (now - then) / DAY_MS);
  if (days < 365) {
    const months = Math.max(1, Math.round(days / MONTH_DAYS));
    return v.tn(months, "{0} month ago", "{0} months ago");
  }
  const years = Math.max(1, Math.floor(days / YEAR_DAYS));
  return v.tn(years, "{0} year ago", "{0} years ago");
}
