// One check of the audit run on its own, for the single-check tools: the
// same job the full audit runs, under the same limit, through the same
// gates.

import { lang } from "../../i18n/i18n.ts";
import { normaliseWebsite } from "../checks/domain.ts";
import { checkJobs } from "../runner/jobs.ts";
import { runChecks } from "../runner/run-checks.ts";
import { startReading, type Reading } from "../site/reading.ts";
import type { CheckName, CheckResult } from "../types.ts";
import { auditTools, keyEnv } from "./auditor.ts";
import { readPagespeedKey } from "./pagespeed-key.ts";

export type ToolCheck = Extract<CheckName, "speed" | "email" | "tech" | "history">;

/** The check's result; "failed" "invalid_url" for an address that does not normalise. */
export async function runSingleCheck(address: string, check: ToolCheck, signal: AbortSignal): Promise<{ url: string; result: CheckResult }> {
  const tools = auditTools();
  const url = normaliseWebsite(address);
  if (!url) return { url: address.trim(), result: { status: "failed", reason: "invalid_url", at: tools.clock.now() } };
  let reading: Reading | null = null;
  const read = () => (reading ??= startReading(url.href, { host: tools.host, clock: tools.clock, signal, currentYear: new Date(tools.clock.now()).getFullYear(), listed: {} }));
  const key = check === "speed" ? await readPagespeedKey(keyEnv()) : null;
  const jobs = checkJobs({ url: url.href, mode: "interactive", desktop: false, fetch: tools.fetch, gates: tools.gates, clock: tools.clock, lang: lang.value, pagespeedKey: key, reading: read }).filter(([name]) => name === check);
  const checks = await runChecks(jobs, { mode: "interactive", clock: tools.clock, signal, onResult: () => {} });
  return { url: url.href, result: checks[check] as CheckResult };
}
