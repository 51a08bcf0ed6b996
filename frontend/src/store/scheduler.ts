import type { Clock, TimerId } from "../lib/clock.ts";
import { storageCode, isRetryable } from "./errors.ts";
import type { WriteResult } from "./backends/backend.ts";

export const SAVE_DELAY_MS = 800;
export const SAVE_SPACING_MS = 4000;
export const IDLE_LIMIT_MS = 2000;
export const RETRY_SOON_MS = 30_000;
export const RETRY_LATE_MS = 120_000;
export const RETRY_FLOOR_MS = 1000;

export interface SaveSubject {
  id: string;
  doc: object;
  /** A blocked workspace is never written. */
  blocked: boolean;
}

export type SaveOutcome = { ok: true; bytes: number; savedAt: number } | { ok: false; code: string };

export interface SchedulerDeps {
  clock: Clock;
  /** Whether saving may happen at all (storage ready and not closed). */
  ready(): boolean;
  current(): SaveSubject | null;
  serialise(doc: object): string;
  write(id: string, text: string): Promise<WriteResult>;
  onSaving?(id: string): void;
  onOutcome(id: string, outcome: SaveOutcome): void;
  log(message: string): void;
}

interface Job {
  id: string;
  doc: object;
  text: string;
}

interface FailedJob extends Job {
  code: string;
  due: number;
}

export interface FlushResult {
  ok: boolean;
  /** Code of the first failed job; "" when ok. */
  code: string;
}

/**
 * One save scheduler for all workspaces. Saves run one at a time; a newer
 * version of a workspace replaces its waiting or failed save; failed saves
 * are kept and retried, and the document in memory is never dropped.
 */
export class SaveScheduler {
  private waiting = new Map<string, Job>();
  private failed = new Map<string, FailedJob>();
  private lastTaken = new Map<string, object>();
  private lastStart: number | null = null;
  private saveTimer: TimerId | null = null;
  private idleTimer: TimerId | null = null;
  private retryTimer: TimerId | null = null;
  private pumping: Promise<void> | null = null;
  private closed = false;

  constructor(private readonly deps: SchedulerDeps) {}

  /** Remembers a document as already stored (just loaded), so it is not written back unchanged. */
  markStored(id: string, doc: object): void {
    this.lastTaken.set(id, doc);
  }

  /** The text of a save waiting for this workspace, if any. */
  pendingText(id: string): string | undefined {
    return this.waiting.get(id)?.text ?? this.failed.get(id)?.text;
  }

  /** Forgets every waiting and failed save of a workspace (it is being removed). */
  drop(id: string): void {
    this.waiting.delete(id);
    this.failed.delete(id);
    this.lastTaken.delete(id);
  }

  hasUnsaved(): boolean {
    return this.waiting.size > 0 || this.failed.size > 0;
  }

  /** Call after every change of the current document. */
  changed(): void {
    if (this.closed || this.saveTimer !== null || this.idleTimer !== null) return;
    const c = this.deps.clock;
    const sinceStart = this.lastStart === null ? Infinity : c.now() - this.lastStart;
    const delay = Math.max(SAVE_DELAY_MS, SAVE_SPACING_MS - sinceStart);
    this.saveTimer = c.setTimeout(() => {
      this.saveTimer = null;
      this.idleTimer = c.whenIdle(() => {
        this.idleTimer = null;
        this.takeCurrent();
        void this.pump();
      }, IDLE_LIMIT_MS);
    }, delay);
  }

  /** Saves now, retrying failed saves whatever their due time, and waits for the outcome. */
  async flush(): Promise<FlushResult> {
    this.cancelScheduled();
    this.takeCurrent();
    for (const [id, job] of this.failed) {
      if (!this.waiting.has(id)) this.waiting.set(id, { id, doc: job.doc, text: job.text });
    }
    this.failed.clear();
    await this.pump();
    const firstFailed = this.failed.values().next().value as FailedJob | undefined;
    const ok = this.waiting.size === 0 && !firstFailed;
    return { ok, code: ok ? "" : (firstFailed?.code ?? "io") };
  }

  /** Stops saving for good (the workspace moved to another tab). */
  close(): void {
    this.closed = true;
    this.cancelScheduled();
    if (this.retryTimer !== null) this.deps.clock.clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private cancelScheduled(): void {
    const c = this.deps.clock;
    if (this.saveTimer !== null) c.clearTimeout(this.saveTimer);
    if (this.idleTimer !== null) c.cancelIdle(this.idleTimer);
    this.saveTimer = null;
    this.idleTimer = null;
  }

  private takeCurrent(): void {
    if (this.closed || !this.deps.ready()) return;
    const subject = this.deps.current();
    if (!subject || subject.blocked || subject.id === "_none") return;
    if (this.lastTaken.get(subject.id) === subject.doc) return;
    const text = this.deps.serialise(subject.doc);
    this.lastTaken.set(subject.id, subject.doc);
    this.failed.delete(subject.id);
    this.waiting.delete(subject.id);
    this.waiting.set(subject.id, { id: subject.id, doc: subject.doc, text });
  }

  private pump(): Promise<void> {
    if (this.pumping) return this.pumping;
    // The clean-up runs as a promise reaction, so it always comes after the assignment.
    this.pumping = this.drain().finally(() => {
      this.pumping = null;
      this.armRetry();
    });
    return this.pumping;
  }

  private async drain(): Promise<void> {
    for (;;) {
      const next = this.waiting.values().next().value as Job | undefined;
      if (!next) return;
      this.waiting.delete(next.id);
      await this.run(next);
    }
  }

  private async run(job: Job): Promise<void> {
    const c = this.deps.clock;
    this.lastStart = c.now();
    this.deps.onSaving?.(job.id);
    try {
      const result = await this.deps.write(job.id, job.text);
      this.deps.onOutcome(job.id, { ok: true, bytes: result.bytes, savedAt: result.savedAt });
    } catch (error) {
      const code = storageCode(error);
      this.deps.log(`[storage] saving workspace ${job.id} failed`);
      // A newer version already waiting supersedes this one.
      if (!this.waiting.has(job.id)) {
        const due = c.now() + (isRetryable(code) ? RETRY_SOON_MS : RETRY_LATE_MS);
        this.failed.set(job.id, { ...job, code, due });
      }
      this.deps.onOutcome(job.id, { ok: false, code });
    }
  }

  private armRetry(): void {
    const c = this.deps.clock;
    if (this.retryTimer !== null) c.clearTimeout(this.retryTimer);
    this.retryTimer = null;
    if (this.closed || this.failed.size === 0) return;
    let earliest = Infinity;
    for (const job of this.failed.values()) earliest = Math.min(earliest, job.due);
    this.retryTimer = c.setTimeout(() => {
      this.retryTimer = null;
      const now = c.now();
      for (const [id, job] of this.failed) {
        if (job.due <= now && !this.waiting.has(id)) {
          this.failed.delete(id);
          this.waiting.set(id, { id, doc: job.doc, text: job.text });
        }
      }
      void this.pump();
    }, Math.max(RETRY_FLOOR_MS, earliest - c.now()));
  }
}
