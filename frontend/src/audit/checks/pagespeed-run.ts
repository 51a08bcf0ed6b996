// One PageSpeed run through its gate. Interactive runs never wait out a
// pause (the user sees the seconds left); a batch sleeps through pauses and
// tries a passing rate limit again, twice at most.

import type { AuditMode } from "../types.ts";
import { CheckFailure } from "./failure.ts";
import { GateRefused, type Gate } from "./gate.ts";
import { pagespeedOutcome } from "./pagespeed-outcome.ts";
import { pagespeedParams, type Strategy } from "./pagespeed-params.ts";
import { readPagespeed, type SpeedReading } from "./pagespeed-read.ts";
import type { ToolFetch } from "./tool-fetch.ts";

export const BATCH_RETRIES = 2;

export interface PagespeedRun {
  url: string;
  strategy: Strategy;
  lang: string;
  key?: string | null;
  mode: AuditMode;
  gate: Gate;
  fetch: ToolFetch;
  signal: AbortSignal;
}

async function once(run: PagespeedRun): Promise<SpeedReading> {
  let release: () => void;
  try {
    release = await run.gate.enter(run.mode === "batch", run.signal);
  } catch (error) {
    if (error instanceof GateRefused) throw new CheckFailure(error.reason, { seconds: error.seconds });
    throw error;
  }
  try {
    const res = await run.fetch(
      { service: "pagespeed", endpoint: 0, params: pagespeedParams(run.url, run.strategy, run.lang, run.key) },
      run.signal,
    );
    const reading = readPagespeed(pagespeedOutcome(res));
    run.gate.succeeded();
    return reading;
  } finally {
    release();
  }
}

export async function runPagespeed(run: PagespeedRun): Promise<SpeedReading> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await once(run);
    } catch (error) {
      if (!(error instanceof CheckFailure) || error.reason !== "rate_limited" || error.detail.seconds !== undefined) throw error;
      const daily = error.detail.daily === true;
      run.gate.backOff(Number(error.detail.retryMs) || 0, daily);
      if (run.mode !== "batch" || daily || attempt >= BATCH_RETRIES) {
        throw new CheckFailure("rate_limited", { ...error.detail, seconds: run.gate.secondsLeft() });
      }
    }
  }
}
