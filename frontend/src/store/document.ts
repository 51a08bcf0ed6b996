// The workspace document: its shape, an empty one, and the rules that keep it
// immutable. Saving reuses the JSON of every object it has seen before, so an
// object changed in place would be saved stale; freezing makes that an error.

export const DOC_VERSION = 105;

export type Row = { id: string; [key: string]: unknown };

export const REQUIRED_LISTS = [
  "members", "markets", "scans", "reports", "clients", "projects", "activity", "notifications",
  "integrations", "builds", "offers", "mail", "mailLabels", "conversations", "emailDocs", "tasks",
] as const;

export const OPTIONAL_LISTS = ["workflows", "calls", "sequences", "enrollments", "proposals"] as const;
export const OPTIONAL_OBJECTS = ["auditAssumptions", "diagnoses", "aiInsights", "imageLibrary"] as const;

export type RequiredList = (typeof REQUIRED_LISTS)[number];
export type OptionalList = (typeof OPTIONAL_LISTS)[number];

export interface Notice extends Row {
  kind: string;
  tone: string;
  read: boolean;
  href?: string;
  at: number;
  title: string;
  text: string;
  /** The English texts and their values, so a notice can be shown again in another language. */
  source?: { title: string; text: string; args: string[] };
}

export type WorkspaceDoc = {
  version: number;
  workspace: { id: string; name: string; [key: string]: unknown };
  meId: string;
  scoring: Record<string, unknown>;
  businesses: Record<string, { id: string; name: string; [key: string]: unknown }>;
  businessOrder: string[];
  stats: Array<Record<string, unknown>>;
  seq?: number;
  lang?: string;
  seededAt?: number;
  notifications: Notice[];
} & { [K in Exclude<RequiredList, "notifications">]: Row[] } & { [K in OptionalList]?: Row[] } & {
  [K in (typeof OPTIONAL_OBJECTS)[number]]?: Record<string, unknown>;
} & {
  // Website audits of typed addresses by domain, earlier audit summaries by
  // business id, and the audit batches. Not part of the shape check: their
  // readers check every field.
  urlAudits?: Record<string, unknown>;
  diagnosisHistory?: Record<string, unknown>;
  auditBatches?: unknown[];
};

export function emptyDocument(id: string, name: string, lang: string): WorkspaceDoc {
  const doc = {
    version: DOC_VERSION,
    workspace: { id, name },
    meId: "me",
    scoring: {},
    businesses: {},
    businessOrder: [],
    stats: [],
    lang,
  } as unknown as WorkspaceDoc;
  for (const list of REQUIRED_LISTS) (doc as unknown as Record<string, unknown>)[list] = [];
  return doc;
}

/**
 * Freezes every object and array reachable from `value` that is not frozen
 * yet. Unchanged parts of a new version are already frozen, so this costs in
 * proportion to what changed.
 */
export function freezeNew<T>(value: T): T {
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const item = stack.pop();
    if (typeof item !== "object" || item === null || Object.isFrozen(item)) continue;
    Object.freeze(item);
    if (Array.isArray(item)) {
      for (const v of item) if (typeof v === "object" && v !== null) stack.push(v);
    } else {
      for (const key in item) {
        const v = (item as Record<string, unknown>)[key];
        if (typeof v === "object" && v !== null) stack.push(v);
      }
    }
  }
  return value;
}

/**
 * A reader of stored rows that reads each frozen row once: a frozen row never
 * changes, and list pages read every row on every render. A row still being
 * built (not frozen) is read afresh each time.
 */
export function frozenRowReader<T>(readFresh: (row: Record<string, unknown>) => T | null): (value: unknown) => T | null {
  const read = new WeakMap<object, T | null>();
  return (value) => {
    if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
    const row = value as Record<string, unknown>;
    if (!Object.isFrozen(row)) return readFresh(row);
    let known = read.get(row);
    if (known === undefined) {
      known = readFresh(row);
      read.set(row, known);
    }
    return known;
  };
}
