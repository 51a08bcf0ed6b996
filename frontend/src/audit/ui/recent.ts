// Audits the workspace holds, newest first: typed addresses and businesses.

import type { WorkspaceDoc } from "../../store/document.ts";
import type { Diagnosis } from "../types.ts";

export interface RecentAudit {
  href: string;
  name: string;
  domain: string;
  at: number;
  diagnosis: Diagnosis;
}

function entries(table: unknown): Array<[string, Diagnosis]> {
  if (typeof table !== "object" || table === null) return [];
  return Object.entries(table as Record<string, unknown>).filter(
    (e): e is [string, Diagnosis] => typeof e[1] === "object" && e[1] !== null && typeof (e[1] as Diagnosis).at === "number",
  );
}

export function recentAudits(doc: WorkspaceDoc, max = 20): RecentAudit[] {
  const out: RecentAudit[] = [];
  for (const [domain, d] of entries(doc.urlAudits)) {
    out.push({ href: `/tools/audit/site/${encodeURIComponent(domain)}`, name: typeof d.siteName === "string" && d.siteName ? d.siteName : domain, domain, at: d.at, diagnosis: d });
  }
  for (const [id, d] of entries(doc.diagnoses)) {
    const b = Object.hasOwn(doc.businesses, id) ? doc.businesses[id] : undefined;
    if (!b) continue;
    out.push({ href: `/tools/audit/${encodeURIComponent(id)}`, name: b.name, domain: typeof d.domain === "string" ? d.domain : "", at: d.at, diagnosis: d });
  }
  return out.sort((a, b) => b.at - a.at).slice(0, max);
}
