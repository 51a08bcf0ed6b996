import type { AuditInput, FactScore, ScoredBusiness } from "./types.ts";

export function factScoreUncached(_b: ScoredBusiness, _now: number, _audit: AuditInput | null, _mult: { reviews: number; rating: number }): FactScore {
  return { score: 0, exact: 0, used: [], unchecked: [], coverage: 0, confidence: "low", facts: 0, rows: [], pending: [], chain: null, state: "unchecked", audited: false, checked: false, placeholder: false, d: 0, chained: 0 };
}

export function factTexts(_f: FactScore): { facts: string; coverage: string } {
  return { facts: "", coverage: "" };
}
