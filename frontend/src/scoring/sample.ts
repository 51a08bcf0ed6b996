import type { ScoreRow, ScoredBusiness, Weights } from "./types.ts";

export interface SamplePeer {
  id: string;
}

export function sampleScore(_b: ScoredBusiness, _w: Weights): number {
  return 0;
}
export function sampleRows(_b: ScoredBusiness, _w: Weights): ScoreRow[] {
  return [];
}
export function hasCompleteFactors(_b: ScoredBusiness): boolean {
  return false;
}
export function explainSample(_b: ScoredBusiness, _w: Weights): string {
  return "";
}
export function sampleFactors(): void {}
