export interface FakeSiteFarm {
  url: string;
  hits: string[];
  script: { slowMs: number };
  close(): Promise<void>;
}
export type TownSiteKind = "modern" | "old" | "stale" | "slow" | "missing";
export const TOWN_SITES: Readonly<Record<string, TownSiteKind>>;
export function startSiteFarm(options?: { port?: number; slowMs?: number }): Promise<FakeSiteFarm>;
export function checkSite(address: string, timeoutMs?: number): Promise<Record<string, unknown> & { url: string; error?: string }>;
