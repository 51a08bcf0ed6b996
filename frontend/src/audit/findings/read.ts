// Reading stored checks. A diagnosis comes back from the workspace as outside
// input, so each field is checked where a rule reads it: a missing or
// mistyped field reads as unknown and never as a fault of the site.

import type { CheckName, Finding, Severity } from "../types.ts";
import type { FindingId } from "./sections.ts";

export type Obj = Record<string, unknown>;

export function obj(v: unknown): Obj | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null;
}

export function num(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

export function str(v: unknown): string {
  return typeof v === "string" ? v : "";
}

export function strings(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((s): s is string => typeof s === "string" && s.trim() !== "") : [];
}

/** A check result as the rules see it. */
export interface CheckView {
  status: string;
  reason: string;
  at: number | null;
  httpStatus: number | null;
  /** The check's record, only when the check is done. */
  data: Obj | null;
}

export type CheckReader = (name: CheckName) => CheckView | null;

export function checkReader(checks: unknown): CheckReader {
  const table = obj(checks) ?? {};
  return (name) => {
    const c = obj(Object.hasOwn(table, name) ? table[name] : null);
    if (!c || typeof c.status !== "string") return null;
    const data = c.status === "done" ? obj(c.data) : null;
    return { status: c.status, reason: str(c.reason), at: num(c.at), httpStatus: num(c.httpStatus), data };
  };
}

/** The check's record when it is done; null otherwise. */
export function doneData(read: CheckReader, name: CheckName): Obj | null {
  return read(name)?.data ?? null;
}

export function failedWith(read: CheckReader, name: CheckName, ...reasons: string[]): boolean {
  const c = read(name);
  return c !== null && c.status === "failed" && reasons.includes(c.reason);
}

/** The findings so far: the first rule that adds an id wins. */
export class FindingSet {
  private readonly byId = new Map<string, Finding>();

  add(id: FindingId, check: CheckName, severity: Severity, value: number, details: Omit<Finding, "id" | "check" | "severity" | "value"> = {}): void {
    if (this.byId.has(id)) return;
    const f: Finding = { id, check, severity, value };
    for (const [key, v] of Object.entries(details) as Array<[keyof typeof details, unknown]>) {
      if (v !== undefined && v !== null && v !== "") (f as unknown as Obj)[key] = v;
    }
    this.byId.set(id, f);
  }

  has(id: FindingId): boolean {
    return this.byId.has(id);
  }

  some(test: (f: Finding) => boolean): boolean {
    for (const f of this.byId.values()) if (test(f)) return true;
    return false;
  }

  list(): Finding[] {
    return [...this.byId.values()];
  }
}
