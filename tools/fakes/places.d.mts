export interface FakeFailure {
  status: number;
  code?: string;
  retryAfter?: number | string;
  category?: string;
  body?: unknown;
  /** Drops the connection instead of answering. */
  drop?: boolean;
}
export interface SharedPlace {
  id: string;
  name: string;
  categories: string[];
  location?: { lat: number; lng: number };
  website?: string;
}
export interface PlacesScript {
  counts: Record<string, number>;
  perCategory: number;
  latencyMs: number;
  failures: FakeFailure[];
  malformed: boolean;
  shared: SharedPlace[];
  closedPerCategory: number;
  siteBase: string;
  allowedOrigins: string[];
  notConfigured: boolean;
}
export interface PlacesCall {
  at: number;
  body: Record<string, unknown>;
  origin: string;
  cookie: string;
  referer: string;
}
export interface FakePlacesBackend {
  url: string;
  script: PlacesScript;
  calls: PlacesCall[];
  close(): Promise<void>;
}
export function defaultScript(): PlacesScript;
export function startPlacesBackend(options?: Partial<PlacesScript> & { port?: number }): Promise<FakePlacesBackend>;
