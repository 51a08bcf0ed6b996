// How long the home page has stood still: the web archive's last change, or
// else an old copyright year in the footer.

import { doneData, num } from "./read.ts";
import { techCopyrightYear } from "./rules-tech.ts";
import { DAY_MS, type RuleContext } from "./context.ts";

export const YEAR_DAYS = 365.25;
const STALE_YEARS = 2;
const VERY_STALE_YEARS = 5;
const OLD_COPYRIGHT_YEARS = 2;
// Beyond what a date can hold the age is meaningless.
const MAX_DATE_MS = 8.64e15;

function dateMs(v: unknown): number | null {
  const ms = num(v);
  return ms !== null && Math.abs(ms) <= MAX_DATE_MS ? ms : null;
}

export function historyRule({ read, out, now }: RuleContext): void {
  const history = doneData(read, "history");
  const last = dateMs(history?.lastChange);
  if (!history || last === null || history.capped === true) return;
  const years = (now - last) / (YEAR_DAYS * DAY_MS);
  if (years < STALE_YEARS) return;
  const value = Math.round(52 + Math.min(18, Math.max(0, (years - STALE_YEARS) * 4)));
  const first = dateMs(history.first);
  out.add("stale_site", "history", years >= VERY_STALE_YEARS ? "high" : "medium", value, {
    at: last,
    ...(first === null ? {} : { n: new Date(first).getUTCFullYear() }),
  });
}

export function copyrightRule({ read, out, now }: RuleContext): void {
  if (out.has("stale_site")) return;
  const cutoff = new Date(now).getUTCFullYear() - OLD_COPYRIGHT_YEARS;
  const siteYear = num(doneData(read, "site")?.copyrightYear);
  if (siteYear !== null && siteYear <= cutoff) {
    out.add("old_copyright", "site", "low", 30, { n: siteYear });
    return;
  }
  const techYear = techCopyrightYear(doneData(read, "tech"));
  if (techYear !== null) out.add("old_copyright", "tech", "low", 30, { n: techYear });
}
