// The work of each check for one website: PageSpeed on a phone and a
// computer through the PageSpeed gate, the mail records over DNS, the
// archive through its gate, and the site reading for "tech" and "site".

import type { Clock } from "../../lib/clock.ts";
import { archiveHistory } from "../checks/archive.ts";
import { dnsLookup } from "../checks/dns-lookup.ts";
import { auditDomain } from "../checks/domain.ts";
import { emailHealth } from "../checks/email-check.ts";
import { CheckFailure } from "../checks/failure.ts";
import { GateRefused, type Gate } from "../checks/gate.ts";
import { runPagespeed } from "../checks/pagespeed-run.ts";
import type { Strategy } from "../checks/pagespeed-params.ts";
import type { ToolFetch } from "../checks/tool-fetch.ts";
import type { Reading } from "../site/reading.ts";
import type { AuditMode, CheckName } from "../types.ts";
import type { CheckWork } from "./run-checks.ts";

/** A busy archive is asked again once in a batch. */
export const ARCHIVE_BATCH_RETRIES = 1;

export interface JobEnv {
  url: string;
  mode: AuditMode;
  desktop: boolean;
  fetch: ToolFetch;
  gates: { pagespeed: Gate; archive: Gate };
  clock: Clock;
  lang: string;
  pagespeedKey: string | null;
  /** Started once; the "tech" and "site" checks each wait for their part. */
  reading: () => Reading;
}

function speed(env: JobEnv, strategy: Strategy): CheckWork {
  return (signal) => runPagespeed({ url: env.url, strategy, lang: env.lang, key: env.pagespeedKey, mode: env.mode, gate: env.gates.pagespeed, fetch: env.fetch, signal });
}

function domainOrFail(url: string): string {
  const domain = auditDomain(url);
  if (!domain) throw new CheckFailure("invalid_url");
  return domain;
}

async function history(env: JobEnv, signal: AbortSignal): Promise<unknown> {
  const domain = domainOrFail(env.url);
  const gate = env.gates.archive;
  for (let attempt = 0; ; attempt++) {
    let release: () => void;
    try {
      release = await gate.enter(env.mode === "batch", signal);
    } catch (error) {
      if (error instanceof GateRefused) throw new CheckFailure(error.reason, { seconds: error.seconds });
      throw error;
    }
    try {
      const reading = await archiveHistory(domain, env.fetch, signal, () => env.clock.now());
      gate.succeeded();
      return reading;
    } catch (error) {
      if (!(error instanceof CheckFailure) || error.reason !== "busy") throw error;
      gate.backOff(Number(error.detail.retryMs) || 0);
      if (env.mode !== "batch" || attempt >= ARCHIVE_BATCH_RETRIES) throw error;
    } finally {
      release();
    }
  }
}

export function checkJobs(env: JobEnv): Array<readonly [CheckName, CheckWork]> {
  const jobs: Array<readonly [CheckName, CheckWork]> = [["speed", speed(env, "mobile")]];
  if (env.desktop) jobs.push(["desktop", speed(env, "desktop")]);
  jobs.push(
    ["email", async (signal) => emailHealth(domainOrFail(env.url), dnsLookup(env.fetch, signal))],
    ["tech", () => env.reading().tech],
    ["site", () => env.reading().site.then((r) => r.site)],
    ["history", (signal) => history(env, signal)],
  );
  return jobs;
}
