// Running a batch of audits in the background: two at a time, each a fresh
// batch-mode audit (which waits out PageSpeed's pauses rather than failing),
// the batch record updated as each finishes. Pausing stops taking new ids;
// cancelling aborts the audits under way. When the runner falls idle the
// batch is paused (ids left) or done, with a notification.

import { signal } from "@preact/signals";
import { translate, type Lang } from "../../i18n/i18n.ts";
import type { Clock } from "../../lib/clock.ts";
import { newId } from "../../lib/ids.ts";
import { businessById } from "../../scan/records.ts";
import type { Notice, WorkspaceDoc } from "../../store/document.ts";
import type { AuditOptions, AuditWorkspace } from "../runner/runner.ts";
import { withBatch } from "../runner/tables.ts";
import type { AuditBatch, BatchStatus, Diagnosis } from "../types.ts";
import { pendingIds } from "./plan.ts";

/** Audits running at once. */
export const BATCH_PARALLEL = 2;
/** Notifications kept in the workspace. */
export const NOTIFICATIONS_KEPT = 60;

export const FINISHED_TITLE = "Batch audit finished";
export const FINISHED_ONE = "“{1}”: {0} website audited.";
export const FINISHED_MANY = "“{1}”: {0} websites audited.";

export interface BatchDeps {
  workspace: AuditWorkspace;
  audit(businessId: string, options: AuditOptions): Promise<Diagnosis | null>;
  clock: Clock;
  lang(): Lang;
}

interface Run {
  workspaceId: string;
  batchId: string;
  queue: string[];
  active: number;
  paused: boolean;
  cancelled: boolean;
  controller: AbortController;
  idle: Promise<void>;
  settle(): void;
}

export function batchesOf(doc: WorkspaceDoc): AuditBatch[] {
  return (Array.isArray(doc.auditBatches) ? doc.auditBatches : []).filter(
    (b): b is AuditBatch => typeof b === "object" && b !== null && typeof (b as AuditBatch).id === "string" && Array.isArray((b as AuditBatch).businessIds),
  );
}

export function batchById(doc: WorkspaceDoc, id: string): AuditBatch | null {
  return batchesOf(doc).find((b) => b.id === id) ?? null;
}

export function finishedNotice(batch: AuditBatch, lang: Lang, now: number): Notice {
  const count = Object.keys(batch.done).length;
  const text = count === 1 ? FINISHED_ONE : FINISHED_MANY;
  const args = [String(count), batch.title];
  return {
    id: newId("ntf", now),
    kind: "report",
    tone: "info",
    read: false,
    href: `/tools/audit?batch=${encodeURIComponent(batch.id)}`,
    at: now,
    title: translate(lang, FINISHED_TITLE),
    text: translate(lang, text, args),
    source: { title: FINISHED_TITLE, text, args },
  };
}

export class BatchRunner {
  private readonly runs = new Map<string, Run>();
  /** Bumped on every change the pages show (a run starting or stopping). */
  readonly version = signal(0);

  constructor(private readonly deps: BatchDeps) {}

  private key(workspaceId: string, batchId: string): string {
    return `${workspaceId}\u0000${batchId}`;
  }

  isAlive(batchId: string): boolean {
    return this.runs.has(this.key(this.deps.workspace.id(), batchId));
  }

  /** The status to show: a batch marked running whose runner is gone (the program restarted) is paused. */
  shownStatus(batch: AuditBatch): BatchStatus {
    return batch.status === "running" && !this.isAlive(batch.id) ? "paused" : batch.status;
  }

  /** Starts or resumes a batch; resolves when its runner falls idle. */
  start(batchId: string): Promise<void> {
    const workspaceId = this.deps.workspace.id();
    const key = this.key(workspaceId, batchId);
    const existing = this.runs.get(key);
    if (existing) {
      existing.paused = false;
      this.fill(existing);
      return existing.idle;
    }
    const batch = batchById(this.deps.workspace.doc(), batchId);
    if (!batch || batch.status === "done" || batch.status === "cancelled") return Promise.resolve();
    let settle = () => {};
    const idle = new Promise<void>((resolve) => (settle = resolve));
    const run: Run = { workspaceId, batchId, queue: pendingIds(batch), active: 0, paused: false, cancelled: false, controller: new AbortController(), idle, settle };
    this.runs.set(key, run);
    this.update(run, (b) => ({ ...b, status: "running", startedAt: b.startedAt ?? this.deps.clock.now() }));
    this.version.value++;
    this.fill(run);
    return idle;
  }

  pause(batchId: string): void {
    const run = this.runs.get(this.key(this.deps.workspace.id(), batchId));
    if (!run) return;
    run.paused = true;
    if (run.active === 0) this.finish(run);
  }

  cancel(batchId: string): void {
    const workspaceId = this.deps.workspace.id();
    const run = this.runs.get(this.key(workspaceId, batchId));
    if (run) {
      run.cancelled = true;
      run.queue = [];
      run.controller.abort();
      if (run.active === 0) this.finish(run);
      return;
    }
    this.deps.workspace.change((doc) => {
      const b = batchById(doc, batchId);
      if (!b || (b.status !== "running" && b.status !== "paused")) return doc;
      const cancelled: AuditBatch = { ...b, status: "cancelled", finishedAt: this.deps.clock.now() };
      return withBatch(doc, cancelled);
    });
  }

  private update(run: Run, step: (b: AuditBatch, doc: WorkspaceDoc) => AuditBatch): void {
    if (this.deps.workspace.id() !== run.workspaceId) return;
    this.deps.workspace.change((doc) => {
      const b = batchById(doc, run.batchId);
      return b ? withBatch(doc, step(b, doc)) : doc;
    });
  }

  /** Each pending id is taken once per run: a failed audit waits for the next run. */
  private fill(run: Run): void {
    while (!run.paused && !run.cancelled && run.active < BATCH_PARALLEL && run.queue.length > 0) {
      const id = run.queue.shift()!;
      run.active++;
      void this.one(run, id).finally(() => {
        run.active--;
        if (run.queue.length > 0 && !run.paused && !run.cancelled) this.fill(run);
        else if (run.active === 0) this.finish(run);
      });
    }
    if (run.active === 0 && run.queue.length === 0) this.finish(run);
  }

  private async one(run: Run, id: string): Promise<void> {
    const batch = batchById(this.deps.workspace.doc(), run.batchId);
    let result: Diagnosis | null = null;
    try {
      result = await this.deps.audit(id, { mode: "batch", fresh: true, desktop: batch?.desktop !== false, signal: run.controller.signal });
    } catch {
      result = null;
    }
    if (run.cancelled) return;
    const at = this.deps.clock.now();
    if (result) this.update(run, (b) => ({ ...b, done: { ...b.done, [id]: at } }));
    else this.update(run, (b, doc) => (businessById(doc, id) ? b : { ...b, skipped: { ...b.skipped, [id]: "gone" } }));
  }

  private finish(run: Run): void {
    const key = this.key(run.workspaceId, run.batchId);
    if (this.runs.get(key) !== run) return;
    this.runs.delete(key);
    const now = this.deps.clock.now();
    if (run.cancelled) {
      this.update(run, (b) => ({ ...b, status: "cancelled", finishedAt: now }));
    } else {
      this.update(run, (b, doc) => {
        if (pendingIds(b).length > 0) return { ...b, status: "paused" };
        return { ...b, status: "done", finishedAt: now };
      });
      const after = this.deps.workspace.id() === run.workspaceId ? batchById(this.deps.workspace.doc(), run.batchId) : null;
      if (after?.status === "done") {
        const notice = finishedNotice(after, this.deps.lang(), now);
        this.deps.workspace.change((doc) => ({ ...doc, notifications: [notice, ...doc.notifications].slice(0, NOTIFICATIONS_KEPT) }));
      }
    }
    this.version.value++;
    run.settle();
  }
}
