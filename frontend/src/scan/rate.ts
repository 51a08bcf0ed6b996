// How often the interface may ask the business search, and how a failed
// call is tried again. The window is shared by every scan of the page.

import { clock as appClock, type Clock } from "../lib/clock.ts";

export const RATE_LIMIT_CALLS = 25;
export const RATE_WINDOW_MS = 60_000;
const RATE_SLACK_MS = 50;

/** Resolves after `ms`, or early (with false) when `signal` is aborted. */
export function pause(ms: number, signal: AbortSignal, c: Clock): Promise<boolean> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve(false);
    const done = (value: boolean) => {
      c.clearTimeout(timer);
      signal.removeEventListener("abort", onAbort);
      resolve(value);
    };
    const onAbort = () => done(false);
    const timer = c.setTimeout(() => done(true), ms);
    signal.addEventListener("abort", onAbort);
  });
}

/** At most 25 calls in any 60 s. */
export class RateWindow {
  private calls: number[] = [];

  constructor(private readonly clock: Clock, readonly limit = RATE_LIMIT_CALLS, readonly windowMs = RATE_WINDOW_MS) {}

  /**
   * Waits until a call may be sent and counts it. `announce` is told until
   * when the caller waits (and null when it goes on). False when cancelled.
   */
  async acquire(signal: AbortSignal, announce: (until: number | null) => void): Promise<boolean> {
    let waited = false;
    for (;;) {
      if (signal.aborted) return false;
      const now = this.clock.now();
      this.calls = this.calls.filter((t) => now - t < this.windowMs);
      if (this.calls.length < this.limit) {
        this.calls.push(now);
        if (waited) announce(null);
        return true;
      }
      const until = this.calls[0]! + this.windowMs + RATE_SLACK_MS;
      announce(until);
      waited = true;
      if (!(await pause(until - now, signal, this.clock))) return false;
    }
  }

  /** Calls counted in the last window (for tests and benchmarks). */
  recent(): number {
    const now = this.clock.now();
    return this.calls.filter((t) => now - t < this.windowMs).length;
  }
}

let shared: RateWindow | null = null;

/** The window every scan of this page shares. */
export function sharedRateWindow(): RateWindow {
  shared ??= new RateWindow(appClock());
  return shared;
}

export type Attempt<T> = { ok: true; value: T } | { ok: false; code: string; retryAfter: number; status: number };

const RATE_RETRIES = 2;
const RATE_RETRY_MAX_S = 90;
const NETWORK_RETRY_MS = 1500;

/** The wait before another try after "rate_limited" with the server's delay. */
export function rateRetryDelayMs(retryAfter: number): number {
  return (retryAfter === 0 ? 60 : Math.max(5, retryAfter)) * 1000;
}

/**
 * Sends through the rate window and tries again: "rate_limited" with a delay
 * of at most 90 s twice, "network" and "timeout" once after 1.5 s. `counted`
 * is told about every call sent.
 */
export async function withRetries<T>(
  send: () => Promise<Attempt<T>>,
  opts: { window: RateWindow; clock: Clock; signal: AbortSignal; announce: (until: number | null) => void; counted: () => void },
): Promise<Attempt<T>> {
  const { window, clock, signal, announce, counted } = opts;
  let rateRetries = 0;
  let networkRetried = false;
  for (;;) {
    if (!(await window.acquire(signal, announce))) return { ok: false, code: "interrupted", retryAfter: 0, status: 0 };
    counted();
    const result = await send();
    if (result.ok) return result;
    let waitMs = -1;
    if (result.code === "rate_limited" && result.retryAfter <= RATE_RETRY_MAX_S && rateRetries < RATE_RETRIES) {
      rateRetries++;
      waitMs = rateRetryDelayMs(result.retryAfter);
    } else if ((result.code === "network" || result.code === "timeout") && !networkRetried) {
      networkRetried = true;
      waitMs = NETWORK_RETRY_MS;
    }
    if (waitMs < 0) return result;
    announce(clock.now() + waitMs);
    const ok = await pause(waitMs, signal, clock);
    announce(null);
    if (!ok) return { ok: false, code: "interrupted", retryAfter: 0, status: 0 };
  }
}
