// Finding the businesses of an area: up to three categories searched at once,
// three pages each, until 500 places are found, an error stops the search or
// the scan is cancelled.

import type { Clock } from "../lib/clock.ts";
import { cleanSearchPage, type ListedPlace, type SearchPage } from "./clean.ts";
import { callPlaces, failureCode, placesRequest, type CallEnv } from "./backend.ts";
import { withRetries, type Attempt, type RateWindow } from "./rate.ts";
import { takesPrecedence, type LatLng } from "./records.ts";

export const DISCOVERY_WORKERS = 3;
export const PAGES_PER_CATEGORY = 3;
export const BUSINESS_LIMIT = 500;

export interface Found {
  place: ListedPlace;
  category: string;
}

export interface DiscoveryProgress {
  /** Place id → place and category, in the order first found. */
  found: ReadonlyMap<string, Found>;
  categoriesDone: number;
  attempts: number;
  closed: number;
  returned: number;
  current?: string;
  /** Goes up whenever `found` changes, so a listener can skip reports that only move a wait. */
  changes: number;
  /** Until when a worker waits for the rate window or a retry; null when none does. */
  waitUntil: number | null;
}

export interface DiscoveryResult extends DiscoveryProgress {
  truncated: boolean;
  capped: string[];
  /** The first error that stopped discovery. */
  error?: { code: string; retryAfter: number };
}

/** One page of one category: the cleaned page, or why it failed. */
export type PageSearch = (category: string, pageToken: string | undefined, signal: AbortSignal) => Promise<Attempt<SearchPage>>;

export interface DiscoveryOptions {
  categories: readonly string[];
  limit?: number;
  signal: AbortSignal;
  clock: Clock;
  window: RateWindow;
  search: PageSearch;
  onProgress(progress: DiscoveryProgress): void;
}

/**
 * The places a discovery has found so far: each once, under the most
 * specific category it was found under, at most `limit` of them, and the
 * permanently closed ones counted apart.
 */
export class Findings {
  readonly found = new Map<string, Found>();
  private readonly closedIds = new Set<string>();
  returned = 0;
  /** Goes up whenever `found` changes. */
  changes = 0;

  constructor(readonly limit: number) {}

  get full(): boolean {
    return this.found.size >= this.limit;
  }

  addClosed(id: string): void {
    if (this.closedIds.has(id)) return;
    this.closedIds.add(id);
    this.returned++;
  }

  add(place: ListedPlace, category: string): void {
    const known = this.found.get(place.id);
    if (known) {
      if (takesPrecedence(category, known.category)) {
        this.found.set(place.id, { place: known.place, category });
        this.changes++;
      }
    } else if (!this.full) {
      this.found.set(place.id, { place, category });
      this.returned++;
      this.changes++;
    }
  }

  counts(): Pick<DiscoveryProgress, "found" | "closed" | "returned" | "changes"> {
    return { found: this.found, closed: this.closedIds.size, returned: this.returned, changes: this.changes };
  }
}

/** Page searches against the hosted backend. */
export function hostedSearch(base: string, centre: LatLng, radiusM: number, lang: string, env: CallEnv): PageSearch {
  return async (category, pageToken, signal) => {
    const outcome = await callPlaces(base, placesRequest(centre, radiusM, category, lang, pageToken), signal, env);
    if (!outcome.ok) return { ok: false, code: failureCode(outcome), retryAfter: outcome.retryAfter, status: outcome.status };
    const page = cleanSearchPage(outcome.body);
    return page ? { ok: true, value: page } : { ok: false, code: "bad_response", retryAfter: 0, status: outcome.status };
  };
}

export async function discover(opts: DiscoveryOptions): Promise<DiscoveryResult> {
  const { signal, clock, window } = opts;
  const limit = opts.limit ?? BUSINESS_LIMIT;
  const findings = new Findings(limit);
  const { found } = findings;
  const queue = [...new Set(opts.categories)];
  const capped: string[] = [];
  const waits = new Map<number, number>();
  let attempts = 0;
  let categoriesDone = 0;
  let current: string | undefined;
  let error: DiscoveryResult["error"];

  const full = () => findings.full;
  const stopped = () => signal.aborted || error !== undefined || full();
  const waitUntil = () => (waits.size ? Math.max(...waits.values()) : null);
  const report = () =>
    opts.onProgress({ ...findings.counts(), categoriesDone, attempts, ...(current ? { current } : {}), waitUntil: waitUntil() });

  const searchCategory = async (worker: number, category: string) => {
    let token: string | undefined;
    for (let page = 1; page <= PAGES_PER_CATEGORY; page++) {
      if (stopped()) return;
      const sentToken = token;
      const result = await withRetries(() => opts.search(category, sentToken, signal), {
        window,
        clock,
        signal,
        counted: () => attempts++,
        announce: (until) => {
          if (until === null) waits.delete(worker);
          else waits.set(worker, until);
          report();
        },
      });
      waits.delete(worker);
      if (!result.ok) {
        // A refused page token only means the listing has no more pages for us.
        if (sentToken && result.status === 400) return;
        if (!error && !signal.aborted) error = { code: result.code, retryAfter: result.retryAfter };
        return;
      }
      if (signal.aborted) return;
      for (const place of result.value.places) {
        if (place.status === "closed_permanently") findings.addClosed(place.id);
        else findings.add(place, category);
      }
      report();
      token = result.value.nextPageToken;
      if (!token) return;
      if (page === PAGES_PER_CATEGORY && !full()) capped.push(category);
    }
  };

  const worker = async (index: number) => {
    while (queue.length > 0 && !stopped()) {
      const category = queue.shift()!;
      current = category;
      report();
      await searchCategory(index, category);
      if (signal.aborted) return;
      categoriesDone++;
      report();
    }
  };

  const count = Math.min(DISCOVERY_WORKERS, queue.length);
  await Promise.all(Array.from({ length: count }, (_, i) => worker(i)));
  current = undefined;
  return { ...findings.counts(), categoriesDone, attempts, waitUntil: null, truncated: full(), capped, ...(error ? { error } : {}) };
}
