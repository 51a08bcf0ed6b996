// The web archive's view of a site: when it was first saved, when it last
// changed, how many versions it went through and how many a year. The
// listing comes from the archive's CDX search (one row per distinct
// content), the last snapshot from its availability answer.

import type { GatewayResponse } from "../../bridge/contract.ts";
import type { HistoryRecord } from "../types.ts";
import { CheckFailure } from "./failure.ts";
import { isSuccess, transportWord, type ToolFetch } from "./tool-fetch.ts";

/** Rows asked for; a listing this long may have been cut. */
export const LISTING_LIMIT = 5000;

export interface YearCount {
  year: number;
  count: number;
}

export interface HistoryReading extends HistoryRecord {
  /** The newest snapshot, changed or not. */
  lastSaved: number | null;
  /** Each version's time, oldest first. */
  versions: number[];
  years: YearCount[];
}

const FIELD_RANGES: ReadonlyArray<readonly [min: number, max: number]> = [
  [1, 12], [1, 31], [0, 23], [0, 59], [0, 59],
];

/** A CDX timestamp (4 to 14 digits, missing parts at their start) read as UTC; null when not one. */
export function readTimestamp(text: string): number | null {
  if (!/^\d{4,14}$/.test(text)) return null;
  const full = text + "00000101000000".slice(text.length);
  const parts = [4, 6, 8, 10, 12].map((at) => Number(full.slice(at, at + 2)));
  if (parts.some((n, i) => n < FIELD_RANGES[i]![0] || n > FIELD_RANGES[i]![1])) return null;
  const [month, day, hour, minute, second] = parts as [number, number, number, number, number];
  const year = Number(full.slice(0, 4));
  const ms = Date.UTC(year, month - 1, day, hour, minute, second);
  // 31 February would roll into March: not a real time.
  return new Date(ms).getUTCDate() === day ? ms : null;
}

/** The versions of a listing body, sorted; an empty body is an empty listing. Throws "unavailable" when unreadable. */
export function readListing(body: string): { versions: number[]; rows: number } {
  if (body.trim() === "") return { versions: [], rows: 0 };
  let rows: unknown;
  try {
    rows = JSON.parse(body);
  } catch {
    throw new CheckFailure("unavailable");
  }
  if (!Array.isArray(rows)) throw new CheckFailure("unavailable");
  if (rows.length === 0) return { versions: [], rows: 0 };
  const header = rows[0];
  const column = Array.isArray(header) ? header.indexOf("timestamp") : -1;
  if (column < 0) throw new CheckFailure("unavailable");
  const versions: number[] = [];
  for (const row of rows.slice(1)) {
    const cell = Array.isArray(row) ? row[column] : undefined;
    const ms = typeof cell === "string" ? readTimestamp(cell) : null;
    if (ms !== null) versions.push(ms);
  }
  return { versions: versions.sort((a, b) => a - b), rows: rows.length - 1 };
}

/** The closest snapshot's time when the archive says one is available. */
export function readAvailable(body: string): number | null {
  try {
    const closest = JSON.parse(body)?.archived_snapshots?.closest;
    if (!closest || closest.available !== true || typeof closest.timestamp !== "string") return null;
    return readTimestamp(closest.timestamp);
  } catch {
    return null;
  }
}

/** The failure word of a listing that did not come back. */
export function listingFailure(res: GatewayResponse): CheckFailure | null {
  if (res.error) return new CheckFailure(transportWord(res.error));
  if (res.status === 429 || res.status === 503) return new CheckFailure("busy", { retryMs: res.retryAfter * 1000 });
  if (!isSuccess(res.status)) return new CheckFailure("unavailable");
  return null;
}

function yearOf(ms: number): number {
  return new Date(ms).getUTCFullYear();
}

/** Versions per calendar year, from the first one's year to this year (or the last one's, if later). */
export function yearCounts(versions: readonly number[], now: number): YearCount[] {
  if (versions.length === 0) return [];
  const first = yearOf(versions[0]!);
  const last = Math.max(yearOf(versions[versions.length - 1]!), yearOf(now));
  const years = Array.from({ length: last - first + 1 }, (_, i) => ({ year: first + i, count: 0 }));
  for (const v of versions) years[yearOf(v) - first]!.count++;
  return years;
}

export function historyReading(listing: { versions: number[]; rows: number }, closest: number | null, now: number): HistoryReading {
  const { versions } = listing;
  const newest = versions.length ? versions[versions.length - 1]! : null;
  return {
    first: versions[0] ?? null,
    lastChange: newest,
    lastSaved: closest !== null && (newest === null || closest >= newest) ? closest : newest,
    capped: listing.rows >= LISTING_LIMIT,
    changes: versions.length,
    versions,
    years: yearCounts(versions, now),
  };
}

/** Both archive questions at once; the availability answer only adds the last snapshot, so its failure is not the check's. */
export async function archiveHistory(domain: string, fetch: ToolFetch, signal: AbortSignal, now: () => number): Promise<HistoryReading> {
  const [listing, available] = await Promise.all([
    fetch({
      service: "wayback", endpoint: 0,
      params: { url: domain, output: "json", fl: "timestamp,digest", collapse: "digest", filter: "statuscode:200", limit: String(LISTING_LIMIT) },
    }, signal),
    fetch({ service: "wayback-available", endpoint: 0, params: { url: domain } }, signal),
  ]);
  const failure = listingFailure(listing);
  if (failure) throw failure;
  const closest = !available.error && isSuccess(available.status) ? readAvailable(available.body) : null;
  return historyReading(readListing(listing.body), closest, now());
}
