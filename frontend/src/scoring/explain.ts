import type { FactScore, ScoredBusiness } from "./types.ts";

export function explainFact(_b: ScoredBusiness, _f: FactScore, _now: number): string {
  return "";
}
