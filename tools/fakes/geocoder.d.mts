export const GAZETTEER: unknown[];
export interface FakeGeocoder {
  url: string;
  calls: Array<{ path: string; params: Record<string, string> }>;
  script: { latencyMs: number; failStatus: number };
  close(): Promise<void>;
}
export function startGeocoder(options?: { port?: number; latencyMs?: number; failStatus?: number }): Promise<FakeGeocoder>;
