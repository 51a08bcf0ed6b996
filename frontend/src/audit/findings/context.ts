// What every rule reads: the checks, the findings so far, the time and what
// the business's category expects of its website.

import type { CheckReader, FindingSet } from "./read.ts";

export interface RuleContext {
  read: CheckReader;
  out: FindingSet;
  now: number;
  bookingMatters: boolean;
  orderingMatters: boolean;
}

export const DAY_MS = 86_400_000;
