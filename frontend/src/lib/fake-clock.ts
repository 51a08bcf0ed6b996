import type { Clock, TimerId } from "./clock.ts";

interface Pending {
  id: TimerId;
  at: number;
  fn: () => void;
}

/**
 * A clock whose time moves only when told. Used by the unit tests and the
 * benchmarks; it lives with the real clock so both implement one interface.
 */
export class FakeClock implements Clock {
  private time: number;
  private nextId = 1;
  private timers: Pending[] = [];

  constructor(start = 1_700_000_000_000, readonly hasIdle = false) {
    this.time = start;
  }

  now(): number {
    return this.time;
  }

  setTimeout(fn: () => void, ms: number): TimerId {
    const id = this.nextId++;
    this.timers.push({ id, at: this.time + Math.max(0, ms), fn });
    return id;
  }

  clearTimeout(id: TimerId): void {
    this.timers = this.timers.filter((t) => t.id !== id);
  }

  whenIdle(fn: () => void, timeoutMs: number): TimerId {
    // An idle page runs the callback on the next turn; the time-out only matters when busy.
    return this.setTimeout(fn, this.hasIdle ? Math.min(1, timeoutMs) : 0);
  }

  cancelIdle(id: TimerId): void {
    this.clearTimeout(id);
  }

  /** Moves time forward, running due timers in order and letting promises settle between them. */
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    for (;;) {
      await flushMicrotasks();
      const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (!due) break;
      this.timers = this.timers.filter((t) => t !== due);
      this.time = Math.max(this.time, due.at);
      due.fn();
    }
    this.time = end;
    await flushMicrotasks();
  }

  pendingTimers(): number {
    return this.timers.length;
  }
}

export async function flushMicrotasks(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise<void>((resolve) => setImmediateLike(resolve));
}

function setImmediateLike(fn: () => void): void {
  const g = globalThis as { setImmediate?: (f: () => void) => void };
  if (g.setImmediate) g.setImmediate(fn);
  else globalThis.setTimeout(fn, 0);
}
