import { beforeEach, describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import { diagnosis, sampleDiagnosis } from "../../src/audit/findings/index.ts";
import type { Checks } from "../../src/audit/types.ts";
import { auditFor, defaultScoring, factScore, usableAudit, type AuditInput, type FactScore, type ScoredBusiness, type Signal } from "../../src/scoring/index.ts";
import { DAY, NOW, done, patch, soundEmail, soundSite } from "./audit-fixture.ts";

// A diagnosis made by the findings and the grade is what scoring reads from
// the workspace's `diagnoses`; these check that it is read, and read right.

beforeEach(() => {
  lang.value = "en";
});

const AT = NOW - 2 * DAY;

function biz(fields: Partial<ScoredBusiness> = {}): ScoredBusiness {
  return { id: "b1", name: "Harbour Law", category: "law", source: "google", website: "harbour.example", hours: "Mo-Fr 9-17", phone: "+44 1", address: "1 Quay St", rating: null, reviewCount: null, ...fields };
}

function audited(b: ScoredBusiness, checks: Checks): AuditInput {
  const d = diagnosis(b, checks, { at: AT, website: String(b.website) });
  return auditFor({ diagnoses: { [b.id]: d } }, b)!;
}

const sig = (f: FactScore, id: string): Signal | undefined => [...f.used, ...f.unchecked].find((s) => s.id === id);

describe("the audit's diagnosis in scoring", () => {
  test("a mail check that found no MX moves the score as worked by hand", () => {
    // Only the email check is done: no reachability verdict, every other live
    // fact unknown. Hazards: https .06, mobile .07, speed .35, meta .075,
    // freshness .1, stack .03, social .021, email .22 × 1 (no MX), analytics
    // .0525, access .021, audit 0 (no_mx is counted by the email fact) → H = .9995
    // D = 1 − e^−H = .631937; need = .95 × .12 + .88 × D = .670105; d = 1.33 × need = .891240
    // f = 100 × (1 − e^(−d^2.25)) = 53.78 → 54
    const b = biz();
    const audit = audited(b, { email: done(patch(soundEmail(), { mxProblem: "none", mx: "fail", points: 0 })) });
    expect(audit).not.toBeNull();
    const f = factScore(b, { now: NOW, audit, weights: defaultScoring.weights });
    expect(f.audited).toBe(true);
    expect(f.d).toBeCloseTo(0.89124, 5);
    expect(f.score).toBe(54);
    expect(sig(f, "email")).toMatchObject({ value: 1, detail: "Can’t receive email", from: "audit" });
    expect(sig(f, "audit")).toMatchObject({ value: 0, detail: "0 other findings in the website audit" });
    expect(factScore(b, { now: NOW, audit: null, weights: defaultScoring.weights }).score).not.toBe(54);
  });

  test("the site check's section scores become the rows, with the audit as their source", () => {
    // security: no HSTS (low) → 80, so the https fact is max(valid 0, (100 − 80) ÷ 100) = .2
    // conversion: no map (low) → 80 → .2, with the missing part named
    const b = biz();
    const audit = audited(b, { site: done(patch(soundSite(), { security: { hsts: false }, conversion: { map: false } })) });
    const f = factScore(b, { now: NOW, audit, weights: defaultScoring.weights });
    expect(f.state).toBe("live");
    expect(sig(f, "https")).toMatchObject({ value: 0.2, detail: "Security 80/100 in the website audit", from: "audit", at: AT });
    expect(sig(f, "conversion")).toMatchObject({ value: 0.2, detail: "Missing on its website: a map or directions", from: "audit" });
    expect(sig(f, "reachable")).toMatchObject({ value: 0, detail: "The homepage loads", from: "audit" });
  });

  test.each<[string, (d: Record<string, unknown>, b: ScoredBusiness) => ScoredBusiness]>([
    ["the business's website changed since", (_d, b) => ({ ...b, website: "harbour-law.example" })],
    ["it is another business's", (_d, b) => ({ ...b, id: "b2" })],
  ])("no longer counts when %s", (_name, move) => {
    const b = biz();
    const d = diagnosis(b, { site: done(soundSite()) }, { at: AT, website: String(b.website) });
    const moved = move(d as unknown as Record<string, unknown>, b);
    expect(usableAudit(d, b)).toBe(true);
    expect(auditFor({ diagnoses: { [moved.id]: d } }, moved)).toBeNull();
  });

  test("a sample business's made-up audit never counts", () => {
    const b = biz({ id: "s1", source: undefined, website: "brightsmile.example" });
    const d = sampleDiagnosis({ id: "s1", name: "Bright Smile", website: "brightsmile.example" }, NOW);
    expect(usableAudit(d, b)).toBe(false);
  });
});
