// A gate in front of a rate-limited outside service: a few runs at once, and
// a pause after the service asked us to slow down. Both PageSpeed and the web
// archive sit behind one; they differ only in their slots, their base delay
// and the word a caller that may not wait is refused with.

import type { Clock, TimerId } from "../../lib/clock.ts";

/** A daily quota is not coming back soon: wait an hour whatever the service says. */
export const DAILY_PAUSE_MS = 3_600_000;
/** The longest ordinary pause. */
export const MAX_PAUSE_MS = 600_000;
/** Strikes beyond this no longer double the pause (it is capped anyway). */
export const MAX_DOUBLINGS = 4;
/** Waiters start a moment after the pause, not on its last millisecond. */
export const RESUME_AFTER_MS = 50;

export interface GateOptions {
  slots: number;
  /** The smallest delay a back-off starts from, and the delay when the service gave none. */
  baseMs: number;
  /** What a caller that may not wait is told during a pause. */
  refusal: string;
  clock: Clock;
}

/** Refused at once during a pause: the word and the whole seconds still to wait. */
export class GateRefused extends Error {
  constructor(readonly reason: string, readonly seconds: number) {
    super(reason);
  }
}

export class GateAborted extends Error {
  readonly reason = "aborted";
  constructor() {
    super("aborted");
  }
}

export type Release = () => void;

interface Waiter {
  wait: boolean;
  grant(release: Release): void;
  refuse(error: Error): void;
}

/** The pause for one back-off: daily an hour, else the delay doubled per strike, within the cap. */
export function pauseFor(baseMs: number, retryMs: number, strikes: number, daily: boolean): number {
  if (daily) return DAILY_PAUSE_MS;
  return Math.min(MAX_PAUSE_MS, Math.max(baseMs, retryMs) * 2 ** Math.min(strikes, MAX_DOUBLINGS));
}

export class Gate {
  private running = 0;
  private strikes = 0;
  private pausedUntil = 0;
  private readonly queue: Waiter[] = [];
  private timer: TimerId | null = null;

  constructor(private readonly opts: GateOptions) {}

  /** Whole seconds left in the pause; 0 when the gate is open. */
  secondsLeft(): number {
    return Math.max(0, Math.ceil((this.pausedUntil - this.opts.clock.now()) / 1000));
  }

  pausedUntilMs(): number {
    return this.pausedUntil;
  }

  /** The service asked us to slow down. A pause is never shortened by a later, smaller one. */
  backOff(retryMs: number, daily = false): void {
    const pause = pauseFor(this.opts.baseMs, retryMs, this.strikes, daily);
    this.strikes++;
    this.pausedUntil = Math.max(this.pausedUntil, this.opts.clock.now() + pause);
    this.pump();
  }

  /** A run went through: the next back-off starts from the base again. */
  succeeded(): void {
    this.strikes = 0;
  }

  /**
   * A slot. Without `wait`, a paused gate refuses at once (and so does a
   * pause that starts while the caller queues for a slot); with it, the
   * caller sleeps through pauses. Aborting leaves no waiter behind.
   */
  enter(wait: boolean, signal?: AbortSignal): Promise<Release> {
    if (signal?.aborted) return Promise.reject(new GateAborted());
    if (!wait && this.paused()) return Promise.reject(this.refused());
    if (!this.paused() && this.running < this.opts.slots && this.queue.length === 0) {
      this.running++;
      return Promise.resolve(this.releaser());
    }
    return new Promise<Release>((resolve, reject) => {
      const onAbort = () => {
        this.drop(waiter);
        reject(new GateAborted());
      };
      const waiter: Waiter = {
        wait,
        grant: (release) => {
          signal?.removeEventListener("abort", onAbort);
          resolve(release);
        },
        refuse: (error) => {
          signal?.removeEventListener("abort", onAbort);
          reject(error);
        },
      };
      signal?.addEventListener("abort", onAbort, { once: true });
      this.queue.push(waiter);
      this.pump();
    });
  }

  /** Callers still queued (tests check that cancelling leaves none). */
  waiting(): number {
    return this.queue.length;
  }

  private paused(): boolean {
    return this.opts.clock.now() < this.pausedUntil;
  }

  private refused(): GateRefused {
    return new GateRefused(this.opts.refusal, this.secondsLeft());
  }

  private releaser(): Release {
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.running--;
      this.pump();
    };
  }

  private drop(waiter: Waiter): void {
    const at = this.queue.indexOf(waiter);
    if (at >= 0) this.queue.splice(at, 1);
    if (this.queue.length === 0) this.stopTimer();
  }

  private pump(): void {
    if (this.paused()) {
      for (const w of this.queue.filter((q) => !q.wait)) {
        this.drop(w);
        w.refuse(this.refused());
      }
      if (this.queue.length > 0) this.wakeAfterPause();
      return;
    }
    while (this.running < this.opts.slots && this.queue.length > 0) {
      const next = this.queue.shift()!;
      this.running++;
      next.grant(this.releaser());
    }
  }

  private wakeAfterPause(): void {
    this.stopTimer();
    const clock = this.opts.clock;
    this.timer = clock.setTimeout(() => {
      this.timer = null;
      this.pump();
    }, this.pausedUntil + RESUME_AFTER_MS - clock.now());
  }

  private stopTimer(): void {
    if (this.timer !== null) this.opts.clock.clearTimeout(this.timer);
    this.timer = null;
  }
}

/** PageSpeed: two runs at once; a pause starts at a minute. */
export function pagespeedGate(clock: Clock): Gate {
  return new Gate({ slots: 2, baseMs: 60_000, refusal: "rate_limited", clock });
}

/** The web archive: one lookup at a time; it asks for shorter pauses, so they start at 30 s. */
export function archiveGate(clock: Clock): Gate {
  return new Gate({ slots: 1, baseMs: 30_000, refusal: "busy", clock });
}
