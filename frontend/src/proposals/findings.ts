// What a proposal can say it found. Two sources feed it: the website checks
// (until full audit findings exist, the homepage-check rows of the score
// explanation that weigh against the business) and the revenue-at-stake
// estimate, which has no findings to give yet. Each source is one function,
// so the day either gains real findings only this file changes.

import { auditFor, normaliseScoring, scoreRows, type ScoredBusiness } from "../scoring/index.ts";
import type { BusinessRecord } from "../scan/records.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import type { Finding } from "../offers/types.ts";

/** A row must count at least this much against the business to be worth saying. */
export const FINDING_THRESHOLD = 0.5;

export interface FindingSource {
  website(doc: WorkspaceDoc, business: BusinessRecord, at: number): Finding[];
  revenue(doc: WorkspaceDoc, business: BusinessRecord, at: number): Finding[];
}

function websiteFindings(doc: WorkspaceDoc, business: BusinessRecord, at: number): Finding[] {
  const b = business as unknown as ScoredBusiness;
  const rows = scoreRows(b, normaliseScoring(doc.scoring).weights, auditFor(doc, b), at);
  return rows
    .filter((r) => r.from === "website" && r.value !== null && r.value >= FINDING_THRESHOLD)
    .map((r) => ({ label: r.label, fact: r.detail }));
}

export const FINDINGS: FindingSource = {
  website: websiteFindings,
  revenue: () => [],
};
