// Reading stored business fields for the report. Workspace data is outside
// input (older versions, imports, hand edits), so every field is checked
// where it is read and a bad one counts as missing.

export type Obj = Record<string, unknown>;

export function obj(v: unknown): Obj | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null;
}

export function num(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

/** A text field trimmed; "" for anything that isn't a string. */
export function text(v: unknown): string {
  return typeof v === "string" ? v.trim() : "";
}

/** Odd count: the middle value; even: the rounded mean of the two middle ones; none: 0. */
export function median(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : Math.round((sorted[mid - 1]! + sorted[mid]!) / 2);
}

export function mean(sum: number, count: number): number {
  return count > 0 ? sum / count : 0;
}
