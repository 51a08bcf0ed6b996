// What the workspace keeps of each check: the record's own fields and no
// more. A reading carries much else (every archive version, eight
// opportunities, the screenshot, run warnings, the detected technologies);
// across a thousand diagnoses that would push the document towards the
// store's size limit. The rest stays in the live view.

import { speedRecord } from "../checks/pagespeed-read.ts";
import type { CheckName, CheckResult, Checks, EmailRecord, HistoryRecord, SpeedRecord, TechRecord } from "../types.ts";

function pick<T>(data: Record<string, unknown>, keys: readonly (keyof T & string)[]): T {
  const out: Record<string, unknown> = {};
  for (const k of keys) if (k in data) out[k] = data[k];
  return out as T;
}

const EMAIL_KEYS = ["domain", "points", "mx", "spf", "dkim", "dmarc", "mxProblem", "spfProblem", "dmarcProblem", "provider"] as const;
const HISTORY_KEYS = ["first", "lastChange", "capped", "changes"] as const;
const TECH_KEYS = ["builder", "version", "booking", "analytics", "https", "flags", "via"] as const;

/** A check's record as stored; records of unknown shape pass as they are. */
export function storedData(name: CheckName, data: unknown): unknown {
  if (typeof data !== "object" || data === null) return data;
  const d = data as Record<string, unknown>;
  switch (name) {
    case "speed":
    case "desktop":
      return Array.isArray(d.fixes) ? speedRecord(d as unknown as SpeedRecord) : d;
    case "email": return pick<EmailRecord>(d, EMAIL_KEYS);
    case "history": return pick<HistoryRecord>(d, HISTORY_KEYS);
    case "tech": return pick<TechRecord>(d, TECH_KEYS);
    default: return d;
  }
}

export function storedResult<N extends CheckName>(name: N, result: CheckResult): CheckResult {
  return result.status === "done" ? { ...result, data: storedData(name, result.data) } : result;
}

export function storedChecks(checks: Checks): Checks {
  const out: Record<string, CheckResult> = {};
  for (const [name, result] of Object.entries(checks)) if (result) out[name] = storedResult(name as CheckName, result as CheckResult);
  return out as Checks;
}
