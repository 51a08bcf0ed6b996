// Every timer and every "now" in the interface goes through one clock, so the
// save, retry and hand-over rules can be tested without waiting.

export type TimerId = number;

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): TimerId;
  clearTimeout(id: TimerId): void;
  /** Runs `fn` when the page is idle, at the latest after `timeoutMs`; at once-ish when idle callbacks are missing. */
  whenIdle(fn: () => void, timeoutMs: number): TimerId;
  cancelIdle(id: TimerId): void;
  /** Whether the environment offers idle callbacks at all. */
  readonly hasIdle: boolean;
}

type IdleGlobal = typeof globalThis & {
  requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number;
  cancelIdleCallback?: (id: number) => void;
};

export function systemClock(): Clock {
  const g = globalThis as IdleGlobal;
  const hasIdle = typeof g.requestIdleCallback === "function" && typeof g.cancelIdleCallback === "function";
  return {
    now: () => Date.now(),
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms) as unknown as number,
    clearTimeout: (id) => globalThis.clearTimeout(id),
    hasIdle,
    whenIdle: (fn, timeoutMs) =>
      hasIdle ? g.requestIdleCallback!(fn, { timeout: timeoutMs }) : (globalThis.setTimeout(fn, 0) as unknown as number),
    cancelIdle: (id) => (hasIdle ? g.cancelIdleCallback!(id) : globalThis.clearTimeout(id)),
  };
}

let current: Clock = systemClock();

/** The clock the application runs on. */
export function clock(): Clock {
  return current;
}

/** Replaces the application clock (tests). */
export function setClock(next: Clock): void {
  current = next;
}

export function sleep(ms: number, c: Clock = clock()): Promise<void> {
  return new Promise((resolve) => c.setTimeout(resolve, ms));
}

export class TimeoutError extends Error {}

/**
 * Settles with `work`, or rejects with `message` after `ms`. Built on the
 * clock rather than AbortSignal.timeout so fake time drives it.
 */
export function withTimeLimit<T>(work: Promise<T>, ms: number, message: string, c: Clock = clock()): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = c.setTimeout(() => reject(new TimeoutError(message)), ms);
    work.then(
      (value) => {
        c.clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        c.clearTimeout(timer);
        reject(error);
      },
    );
  });
}
