import { expect, test } from "vitest";
import { rankedEntries, rankingOf } from "../../src/pages/businesses/ranking.ts";
import { auditFor, normaliseScoring, rankBusinesses, summaryFor, type ScoredBusiness } from "../../src/scoring/index.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";
import { scoringWorkspace } from "../../bench/workloads.ts";
import { scannedWorkspace } from "../e2e/business-fixture.ts";

const NOW = Date.UTC(2026, 5, 15, 12);

/** The scoring bench's mixed workspace (every web state, audits, samples, imports) as a stored document. */
function mixedWorkspace(count: number): WorkspaceDoc {
  const { businesses, diagnoses } = scoringWorkspace(count);
  const doc = emptyDocument("ws_mixed_00000", "Mixed", "en");
  return freezeNew({
    ...doc,
    businesses: Object.fromEntries(businesses.map((b) => [b.id, b])) as WorkspaceDoc["businesses"],
    businessOrder: businesses.map((b) => b.id),
    diagnoses: diagnoses as WorkspaceDoc["diagnoses"],
  });
}

/** What the one-pass code gives: every business scored, then sorted best first. */
function onePass(doc: WorkspaceDoc): Array<[string, number, string, string, boolean]> {
  const settings = normaliseScoring(doc.scoring);
  const list = doc.businessOrder.map((id) => doc.businesses[id] as ScoredBusiness);
  return rankBusinesses(list, settings, (b) => auditFor(doc, b)).map((b) => {
    const s = summaryFor(b, settings, auditFor(doc, b));
    return [b.id, s.score, s.tier, s.confidence, s.scored];
  });
}

test.each<[string, () => WorkspaceDoc]>([
  ["a scanned market of 3,000", () => scannedWorkspace("ws_main_abcde", 3000, NOW)],
  ["a mixed workspace of 3,000 with audits and imports", () => mixedWorkspace(3000)],
])("ranking in slices gives the one-pass order and scores: %s", async (_name, make) => {
  const doc = make();
  const first = rankingOf(doc, 0);
  expect(first.done).toBe(false);
  await expect.poll(() => rankingOf(doc, 0).done, { timeout: 20_000, interval: 20 }).toBe(true);
  const sliced = rankingOf(doc, 0).entries.map((e) => [e.id, e.score, e.tier, e.confidence, e.scored]);
  expect(sliced).toEqual(onePass(doc));
  expect(rankedEntries(doc).map((e) => e.id)).toEqual(sliced.map((e) => e[0]));
}, 60_000);
