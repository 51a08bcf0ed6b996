// Filing one run of a single-check tool (a PageSpeed run, a mail check…) into
// the diagnosis of the business whose website it was: the given business when
// its website is the address, else the only business with that website;
// nobody's when several share it.

import { businessById, businessesOf, type BusinessRecord } from "../../scan/records.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { normaliseWebsite } from "../checks/domain.ts";
import { diagnosis } from "../findings/diagnosis.ts";
import type { CheckName, CheckResult, Checks, Diagnosis } from "../types.ts";
import { storedResult } from "./stored.ts";
import { withDiagnosis } from "./tables.ts";

export interface ToolResult {
  address: string;
  check: CheckName;
  data: unknown;
  at: number;
  businessId?: string;
}

const NOT_RUN: readonly CheckName[] = ["speed", "email", "tech", "history"];

function siteKey(website: unknown): string | null {
  return typeof website === "string" ? (normaliseWebsite(website)?.href ?? null) : null;
}

export function businessForAddress(doc: WorkspaceDoc, address: string, businessId?: string): BusinessRecord | null {
  const key = siteKey(address);
  if (!key) return null;
  const given = businessId ? businessById(doc, businessId) : undefined;
  if (given && siteKey(given.website) === key) return given;
  const matching = businessesOf(doc).filter((b) => siteKey(b.website) === key);
  return matching.length === 1 ? matching[0]! : null;
}

export function fileToolResult(doc: WorkspaceDoc, r: ToolResult): { doc: WorkspaceDoc; diagnosis: Diagnosis | null } {
  const b = businessForAddress(doc, r.address, r.businessId);
  if (!b) return { doc, diagnosis: null };
  const table = (doc.diagnoses ?? {}) as Record<string, unknown>;
  const stored = (Object.hasOwn(table, b.id) ? table[b.id] : null) as Diagnosis | null;
  const keep = stored !== null && typeof stored === "object" && stored.sample !== true && stored.website === b.website;
  const result = storedResult(r.check, { status: "done", data: r.data, at: r.at } as CheckResult);
  const checks: Checks = keep
    ? { ...stored.checks, [r.check]: result }
    : { ...Object.fromEntries(NOT_RUN.map((name) => [name, { status: "skipped", reason: "not_run", at: r.at }])), [r.check]: result };
  const d = diagnosis(b, checks, {
    at: keep ? stored.at : r.at,
    website: String(b.website),
    partial: keep ? stored.partial === true : true,
    updatedAt: r.at,
  });
  return { doc: withDiagnosis(doc, d), diagnosis: d };
}
