import { DOC_VERSION, OPTIONAL_LISTS, OPTIONAL_OBJECTS, REQUIRED_LISTS, type WorkspaceDoc } from "./document.ts";

export const LIMITS = {
  containers: 20_000_000,
  depth: 200,
  listLength: 1_000_000,
  businesses: 500_000,
};

const FORBIDDEN_KEYS = new Set(["__proto__", "constructor", "prototype"]);

export type CheckResult =
  | { kind: "missing" }
  | { kind: "corrupt"; problem: string }
  | { kind: "stale"; version?: number }
  | { kind: "ok"; doc: WorkspaceDoc };

function pathOf(parent: string, key: string | number): string {
  if (typeof key === "number") return `${parent}[${key}]`;
  return parent ? `${parent}.${key}` : key;
}

/**
 * Walks the whole tree with an explicit stack, so a deeply nested text can
 * only fail the check, never overflow the call stack. Returns "kind:path" of
 * the first fault.
 */
export function structuralFault(root: unknown): string | null {
  type Item = { value: unknown; depth: number; path: string };
  const stack: Item[] = [{ value: root, depth: 1, path: "" }];
  let containers = 0;
  while (stack.length > 0) {
    const { value, depth, path } = stack.pop()!;
    if (typeof value !== "object" || value === null) continue;
    containers++;
    if (containers > LIMITS.containers) return `too_many:${path || "$"}`;
    if (depth > LIMITS.depth) return `too_deep:${path || "$"}`;
    if (Array.isArray(value)) {
      if (value.length > LIMITS.listLength) return `too_long:${path || "$"}`;
      for (let i = value.length - 1; i >= 0; i--) {
        const v = value[i];
        if (typeof v === "object" && v !== null) stack.push({ value: v, depth: depth + 1, path: pathOf(path, i) });
      }
    } else {
      const keys = Object.keys(value);
      for (let i = keys.length - 1; i >= 0; i--) {
        const key = keys[i]!;
        if (FORBIDDEN_KEYS.has(key)) return `forbidden_key:${pathOf(path, key)}`;
        const v = (value as Record<string, unknown>)[key];
        if (typeof v === "object" && v !== null) stack.push({ value: v, depth: depth + 1, path: pathOf(path, key) });
      }
    }
  }
  return null;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function listFault(doc: Record<string, unknown>, key: string, required: boolean): string | null {
  const list = doc[key];
  if (list === undefined && !required) return null;
  if (!Array.isArray(list)) return `${list === undefined ? "missing" : "type"}:${key}`;
  for (let i = 0; i < list.length; i++) {
    const row = list[i];
    if (!isObject(row)) return `type:${pathOf(key, i)}`;
    if (typeof row.id !== "string") return `${row.id === undefined ? "missing" : "type"}:${pathOf(pathOf(key, i), "id")}`;
  }
  return null;
}

/** The first fault of a version-105 document's shape, or null. */
export function shapeFault(doc: Record<string, unknown>): string | null {
  const ws = doc.workspace;
  if (!isObject(ws)) return `${ws === undefined ? "missing" : "type"}:workspace`;
  if (typeof ws.id !== "string" || ws.id === "") return "type:workspace.id";
  if (typeof ws.name !== "string") return "type:workspace.name";
  if (typeof doc.meId !== "string") return "type:meId";
  if (!isObject(doc.scoring)) return "type:scoring";
  const businesses = doc.businesses;
  if (!isObject(businesses)) return "type:businesses";
  const ids = Object.keys(businesses);
  if (ids.length > LIMITS.businesses) return "too_many:businesses";
  for (const id of ids) {
    const b = businesses[id];
    if (!isObject(b)) return `type:${pathOf("businesses", id)}`;
    if (b.id !== id) return `id_mismatch:${pathOf(pathOf("businesses", id), "id")}`;
    if (typeof b.name !== "string") return `type:${pathOf(pathOf("businesses", id), "name")}`;
  }
  const order = doc.businessOrder;
  if (!Array.isArray(order)) return "type:businessOrder";
  for (let i = 0; i < order.length; i++) {
    const id = order[i];
    if (typeof id !== "string" || !Object.prototype.hasOwnProperty.call(businesses, id)) return `unknown_id:${pathOf("businessOrder", i)}`;
  }
  const stats = doc.stats;
  if (!Array.isArray(stats)) return "type:stats";
  for (let i = 0; i < stats.length; i++) if (!isObject(stats[i])) return `type:${pathOf("stats", i)}`;
  for (const key of REQUIRED_LISTS) {
    const fault = listFault(doc, key, true);
    if (fault) return fault;
  }
  for (const key of OPTIONAL_LISTS) {
    const fault = listFault(doc, key, false);
    if (fault) return fault;
  }
  for (const key of OPTIONAL_OBJECTS) {
    if (doc[key] !== undefined && !isObject(doc[key])) return `type:${key}`;
  }
  if (doc.seq !== undefined && typeof doc.seq !== "number") return "type:seq";
  if (doc.seededAt !== undefined && typeof doc.seededAt !== "number") return "type:seededAt";
  if (doc.lang !== undefined && typeof doc.lang !== "string") return "type:lang";
  return null;
}

/** Checks a parsed value as a workspace document. */
export function checkDocument(value: unknown): CheckResult {
  if (!isObject(value)) return { kind: "corrupt", problem: "not_object:$" };
  const fault = structuralFault(value);
  if (fault) return { kind: "corrupt", problem: fault };
  const version = value.version;
  if (version !== DOC_VERSION) {
    return typeof version === "number" && Number.isFinite(version) ? { kind: "stale", version } : { kind: "stale" };
  }
  const shape = shapeFault(value);
  if (shape) return { kind: "corrupt", problem: shape };
  return { kind: "ok", doc: value as unknown as WorkspaceDoc };
}

/** Checks a saved text. */
export function checkText(text: string | null | undefined): CheckResult {
  if (!text) return { kind: "missing" };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { kind: "corrupt", problem: "json:$" };
  }
  return checkDocument(value);
}

/**
 * The archive tag for a text that cannot be used. A version that would not
 * print as plain digits (huge or fractional) is "unknown", so the tag always
 * stays a valid archive tag.
 */
export function archiveTagFor(result: CheckResult): string {
  if (result.kind === "stale") {
    const v = result.version;
    if (v !== undefined && Number.isSafeInteger(v) && v >= 0) return `format-${v}`;
    return "format-unknown";
  }
  return "damaged";
}
