// Running an audit's checks: all at once, each under its own time limit and
// reported the moment it is known. A result offered for reuse that is done
// and recent enough stands in for its check. Cancelling the audit aborts
// every check's work and rejects the whole run.

import type { Clock } from "../../lib/clock.ts";
import { reasonOf } from "../checks/failure.ts";
import { checkLimitMs, REUSE_MS, type AuditMode, type CheckName, type CheckResult, type Checks } from "../types.ts";
import { WindowsOnly } from "../site/reading.ts";

/** A check's work; it must give up when `signal` aborts. */
export type CheckWork = (signal: AbortSignal) => Promise<unknown>;

export interface RunOptions {
  mode: AuditMode;
  clock: Clock;
  signal: AbortSignal;
  /** Earlier results that may stand in for a check. */
  reuse?: Checks | null;
  onResult(name: CheckName, result: CheckResult): void;
}

export class AuditCancelled extends Error {
  constructor() {
    super("aborted");
  }
}

function reusable(result: CheckResult | undefined, now: number): result is CheckResult {
  return result?.status === "done" && typeof result.at === "number" && now - result.at < REUSE_MS && now >= result.at;
}

function failure(error: unknown, started: number, now: number): CheckResult {
  if (error instanceof WindowsOnly) return { status: "windows_only", ms: now - started, at: now };
  const result: CheckResult = { status: "failed", reason: reasonOf(error), ms: now - started, at: now };
  const status = (error as { detail?: { httpStatus?: unknown } })?.detail?.httpStatus;
  if (typeof status === "number") result.httpStatus = status;
  return result;
}

/** One check under its limit; never rejects (the audit's own cancel is checked by the caller). */
function runOne(name: CheckName, work: CheckWork, o: RunOptions): Promise<CheckResult> {
  const { clock } = o;
  const started = clock.now();
  const own = new AbortController();
  const stop = () => own.abort();
  o.signal.addEventListener("abort", stop, { once: true });
  return new Promise<CheckResult>((resolve) => {
    const timer = clock.setTimeout(() => {
      own.abort();
      resolve({ status: "timeout", reason: "timeout", ms: clock.now() - started, at: clock.now() });
    }, checkLimitMs(name, o.mode));
    work(own.signal).then(
      (data) => resolve({ status: "done", data, ms: clock.now() - started, at: clock.now() }),
      (error: unknown) => resolve(failure(error, started, clock.now())),
    ).finally(() => {
      clock.clearTimeout(timer);
      o.signal.removeEventListener("abort", stop);
    });
  });
}

export async function runChecks(jobs: ReadonlyArray<readonly [CheckName, CheckWork]>, o: RunOptions): Promise<Checks> {
  if (o.signal.aborted) throw new AuditCancelled();
  const results: Record<string, CheckResult> = {};
  const cancelled = new Promise<never>((_, reject) => o.signal.addEventListener("abort", () => reject(new AuditCancelled()), { once: true }));
  cancelled.catch(() => undefined);
  const all = jobs.map(async ([name, work]) => {
    const offered = o.reuse?.[name] as CheckResult | undefined;
    const result = reusable(offered, o.clock.now()) ? offered : await runOne(name, work, o);
    if (o.signal.aborted) return;
    results[name] = result;
    o.onResult(name, result);
  });
  await Promise.race([Promise.all(all), cancelled]);
  if (o.signal.aborted) throw new AuditCancelled();
  return results as Checks;
}
