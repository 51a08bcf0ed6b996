// Finding the businesses of an area on OpenStreetMap: one Overpass query for
// all the scan's categories, sent through the gateway to the first of its
// servers that answers. The public servers are shared by everyone, so the
// scan asks once, waits when a server asks it to, and moves to the next
// server when one is overloaded or unreachable instead of insisting.

import type { GatewayRequest, GatewayResponse } from "../bridge/contract.ts";
import type { Clock } from "../lib/clock.ts";
import { offsetFrom } from "./clean.ts";
import { BUSINESS_LIMIT, Findings, type DiscoveryProgress, type DiscoveryResult } from "./discovery.ts";
import { readMapObjects } from "./osm-places.ts";
import { ANSWER_ELEMENT_CAP, overpassQuery } from "./overpass-query.ts";
import { pause } from "./rate.ts";
import { isCategoryId, type CategoryId, type LatLng } from "./records.ts";

/** The gateway's Overpass endpoints; the host fills all three even when a user names fewer servers. */
export const OVERPASS_ENDPOINTS = 3;
/** Waits a server may ask for before the scan gives up with "rate_limited". */
const MAX_WAITS = 2;
/** A longer wait than this is not worth keeping the scan open for. */
const MAX_WAIT_S = 90;
/** The wait when a server says "too many" without saying for how long. */
const DEFAULT_WAIT_S = 15;
const MIN_WAIT_S = 2;

/** What one answer means for the query. */
export type Verdict =
  | { kind: "ok"; elements: unknown[] }
  /** Give up: no other server would answer differently. */
  | { kind: "stop"; code: string; retryAfter: number }
  /** This server can't answer now; ask the next. */
  | { kind: "next"; code: string }
  /** The server asked for a pause. */
  | { kind: "wait"; retryAfter: number };

const REMARK_TOO_BIG = /out of memory|timed out/i;
const REMARK_RATE_LIMITED = /rate_limited/i;

function readBody(body: string): { elements: unknown[]; remark: string } | null {
  let answer: unknown;
  try {
    answer = JSON.parse(body);
  } catch {
    return null;
  }
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return null;
  const { elements, remark } = answer as { elements?: unknown; remark?: unknown };
  if (!Array.isArray(elements)) return null;
  return { elements, remark: typeof remark === "string" ? remark : "" };
}

/** The meaning of one gateway answer to an Overpass query. */
export function judgeAnswer(res: GatewayResponse): Verdict {
  switch (res.error) {
    case undefined:
    case "":
      break;
    case "aborted":
      return { kind: "stop", code: "interrupted", retryAfter: 0 };
    case "offline":
      return { kind: "stop", code: "offline", retryAfter: 0 };
    case "too_large":
      return { kind: "stop", code: "too_big", retryAfter: 0 };
    case "timeout":
      return { kind: "next", code: "timeout" };
    default:
      return { kind: "next", code: "network" };
  }
  if (res.status === 429) return { kind: "wait", retryAfter: Number.isFinite(res.retryAfter) ? Math.max(0, res.retryAfter) : 0 };
  // The server could not read the query: every other server runs the same language.
  if (res.status === 400) return { kind: "stop", code: "bad_response", retryAfter: 0 };
  if (res.status >= 500) return { kind: "next", code: "busy" };
  if (res.status !== 200) return { kind: "next", code: "bad_response" };
  const answer = readBody(res.body);
  if (!answer) return { kind: "next", code: "bad_response" };
  if (answer.remark.includes("runtime error")) {
    if (REMARK_RATE_LIMITED.test(answer.remark)) return { kind: "next", code: "rate_limited" };
    if (REMARK_TOO_BIG.test(answer.remark)) return { kind: "stop", code: "too_big", retryAfter: 0 };
    return { kind: "next", code: "busy" };
  }
  return { kind: "ok", elements: answer.elements };
}

export type QueryOutcome = { ok: true; elements: unknown[] } | { ok: false; code: string; retryAfter: number };

export interface QueryEnv {
  gateway(request: GatewayRequest, signal: AbortSignal): Promise<GatewayResponse>;
  clock: Clock;
  signal: AbortSignal;
  endpoints?: number;
  /** Told about every request sent. */
  counted(): void;
  /** Told until when the query waits (null when it goes on). */
  announce(until: number | null): void;
}

/**
 * Sends `query` to endpoint 0, moving on to the next endpoint when one is
 * overloaded or unreachable and pausing when one asks for a pause, until an
 * answer arrives or every endpoint has failed.
 */
export async function runOverpass(query: string, env: QueryEnv): Promise<QueryOutcome> {
  const count = env.endpoints ?? OVERPASS_ENDPOINTS;
  let endpoint = 0;
  let failed = 0;
  let waits = 0;
  for (;;) {
    if (env.signal.aborted) return { ok: false, code: "interrupted", retryAfter: 0 };
    env.counted();
    const verdict = judgeAnswer(await env.gateway({ service: "overpass", endpoint, body: query }, env.signal));
    if (env.signal.aborted) return { ok: false, code: "interrupted", retryAfter: 0 };
    switch (verdict.kind) {
      case "ok":
        return { ok: true, elements: verdict.elements };
      case "stop":
        return { ok: false, code: verdict.code, retryAfter: verdict.retryAfter };
      case "next":
        if (++failed >= count) return { ok: false, code: verdict.code, retryAfter: 0 };
        break;
      case "wait": {
        if (waits >= MAX_WAITS || verdict.retryAfter > MAX_WAIT_S) return { ok: false, code: "rate_limited", retryAfter: verdict.retryAfter };
        waits++;
        const ms = (verdict.retryAfter === 0 ? DEFAULT_WAIT_S : Math.max(MIN_WAIT_S, verdict.retryAfter)) * 1000;
        env.announce(env.clock.now() + ms);
        const ok = await pause(ms, env.signal, env.clock);
        env.announce(null);
        if (!ok) return { ok: false, code: "interrupted", retryAfter: 0 };
        break;
      }
    }
    endpoint = (endpoint + 1) % count;
  }
}

export interface MapDiscoveryOptions {
  categories: readonly string[];
  centre: LatLng;
  radiusM: number;
  /** The country of the scanned place, for the order of address parts. */
  countryCode: string;
  limit?: number;
  signal: AbortSignal;
  clock: Clock;
  gateway: QueryEnv["gateway"];
  endpoints?: number;
  onProgress(progress: DiscoveryProgress): void;
}

/** The businesses of the scan's categories around the centre, the nearest first when there are more than the limit. */
export async function discoverFromMap(opts: MapDiscoveryOptions): Promise<DiscoveryResult> {
  const { signal, clock } = opts;
  const categories = [...new Set(opts.categories.filter(isCategoryId))] as CategoryId[];
  const findings = new Findings(opts.limit ?? BUSINESS_LIMIT);
  let attempts = 0;
  let waitUntil: number | null = null;
  let categoriesDone = 0;
  const progress = (): DiscoveryProgress => ({ ...findings.counts(), categoriesDone, attempts, waitUntil });
  const result = (extra: Partial<DiscoveryResult> = {}): DiscoveryResult => ({ ...progress(), waitUntil: null, truncated: false, capped: [], ...extra });

  const query = overpassQuery(opts.centre, opts.radiusM, categories);
  if (!query) return result({ error: { code: "bad_response", retryAfter: 0 } });
  opts.onProgress(progress());
  const outcome = await runOverpass(query, {
    gateway: opts.gateway,
    clock,
    signal,
    ...(opts.endpoints ? { endpoints: opts.endpoints } : {}),
    counted: () => {
      attempts++;
      opts.onProgress(progress());
    },
    announce: (until) => {
      waitUntil = until;
      opts.onProgress(progress());
    },
  });
  if (!outcome.ok) return result({ error: { code: outcome.code, retryAfter: outcome.retryAfter } });

  const reading = readMapObjects(outcome.elements, new Set(categories), opts.countryCode, clock.now());
  const byDistance = reading.listings
    .map((l) => {
      const { x, y } = offsetFrom(opts.centre, l.place.location);
      return { l, d: x * x + y * y };
    })
    .sort((a, b) => a.d - b.d);
  for (const { l } of byDistance) {
    if (findings.full) break;
    findings.add(l.place, l.category);
  }
  for (const id of reading.closed) findings.addClosed(id);
  categoriesDone = categories.length;
  opts.onProgress(progress());
  const truncated = reading.listings.length > findings.found.size || outcome.elements.length >= ANSWER_ELEMENT_CAP;
  return result({ truncated });
}
