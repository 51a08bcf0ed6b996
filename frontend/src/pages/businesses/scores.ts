// The one place these pages ask opportunity scoring for anything, so the
// list and the drawer read scores, ranking and explanations the same way.

import {
  auditFor, businessKind, compareBusinesses, normaliseScoring, scoreBusiness, summaryFor, webState,
  type ScoreReport, type ScoredBusiness, type ScoreSummary,
} from "../../scoring/index.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { websiteState, type Business, type WebsiteState } from "./model.ts";

export type { ScoreReport, ScoreRow } from "../../scoring/index.ts";

export function summaryOf(doc: WorkspaceDoc, b: Business): ScoreSummary {
  return summaryFor(b as ScoredBusiness, normaliseScoring(doc.scoring), auditFor(doc, b as ScoredBusiness));
}

export function compareRanked(a: Business, b: Business, sa: ScoreSummary, sb: ScoreSummary): number {
  return compareBusinesses(a as ScoredBusiness, b as ScoredBusiness, sa, sb);
}

/**
 * The website state scoring decided on for a business found by a scan (it
 * also reads placeholder pages and audits); other businesses by their listing.
 * Read from the summary's own score, never the explained one: explaining
 * every business of a large workspace scored each twice and wrote thousands
 * of sentences no one reads.
 */
export function websiteStateOf(doc: WorkspaceDoc, b: Business): WebsiteState {
  const sb = b as ScoredBusiness;
  if (businessKind(sb) !== "fact") return websiteState(b);
  return webState(sb, { audit: auditFor(doc, sb), weights: normaliseScoring(doc.scoring).weights });
}

export function reportOf(doc: WorkspaceDoc, b: Business): ScoreReport {
  const sb = b as ScoredBusiness;
  return scoreBusiness(sb, normaliseScoring(doc.scoring), auditFor(doc, sb));
}
