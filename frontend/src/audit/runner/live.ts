// The audits running now, one per business (or typed domain) per workspace:
// a second request for the same one joins it, and the pages watch their
// progress through one signal.

import { signal } from "@preact/signals";
import type { AuditMode, CheckName, CheckResult, Checks, Diagnosis } from "../types.ts";

export interface LiveView {
  /** null for a typed address. */
  businessId: string | null;
  startedAt: number;
  checks: Checks;
  /** 6, or 5 without the computer run. */
  total: number;
  mode: AuditMode;
}

interface Running {
  view: LiveView;
  done: Promise<Diagnosis | null>;
  controller: AbortController;
}

export function liveKey(workspaceId: string, subject: { businessId: string } | { domain: string }): string {
  return "businessId" in subject ? `${workspaceId}\u0000${subject.businessId}` : `${workspaceId}\u0000url:${subject.domain}`;
}

export class LiveAudits {
  /** Key → what the pages show; a new map on every change. */
  readonly views = signal<ReadonlyMap<string, LiveView>>(new Map());
  private readonly running = new Map<string, Running>();

  get(key: string): Running | undefined {
    return this.running.get(key);
  }

  start(key: string, view: LiveView, controller: AbortController, work: () => Promise<Diagnosis | null>): Promise<Diagnosis | null> {
    const entry: Running = { view, controller, done: Promise.resolve(null) };
    this.running.set(key, entry);
    this.publish();
    entry.done = work().finally(() => {
      if (this.running.get(key) === entry) this.running.delete(key);
      this.publish();
    });
    return entry.done;
  }

  report(key: string, name: CheckName, result: CheckResult): void {
    const entry = this.running.get(key);
    if (!entry) return;
    entry.view = { ...entry.view, checks: { ...entry.view.checks, [name]: result } };
    this.publish();
  }

  stop(key: string): boolean {
    const entry = this.running.get(key);
    entry?.controller.abort();
    return entry !== undefined;
  }

  private publish(): void {
    this.views.value = new Map([...this.running].map(([k, r]) => [k, r.view]));
  }
}
