// Finding the businesses of an area on OpenStreetMap: one Overpass query for
// all the scan's categories, sent through the gateway to the first of its
// servers that answers. The public servers are shared by everyone, so the
// scan asks once, waits when a server asks it to, and moves to the next
// server when one is overloaded or unreachable instead of insisting.

import type { GatewayRequest, GatewayResponse } from "../bridge/contract.ts";
import type { Clock } from "../lib/clock.ts";
import { BUSINESS_LIMIT, Findings, type DiscoveryProgress, type DiscoveryResult } from "./discovery.ts";
import { readMapObjects, type MapReading } from "./osm-places.ts";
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

/** What one answer means for the query; `value` is what was read from a good one. */
export type Verdict<T = unknown[]> =
  | { kind: "ok"; value: T }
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
export function judgeAnswer(res: GatewayResponse): Verdict<unknown[]> {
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
  return { kind: "ok", value: answer.elements };
}

/** Lets the window handle its input and painting before the next long step. */
export function yieldToMain(clock: Clock): Promise<void> {
  return new Promise((resolve) => clock.setTimeout(resolve, 0));
}

export type QueryOutcome<T = unknown[]> = { ok: true; value: T } | { ok: false; code: string; retryAfter: number };

/** What a scan needs to read its answer: the categories, the place and how many businesses it keeps. */
export interface AnswerJob {
  wanted: string[];
  countryCode: string;
  now: number;
  centre: LatLng;
  limit: number;
}

export interface AnswerReading extends MapReading {
  /** Map objects in the answer, to tell an answer cut at its cap. */
  elements: number;
}

/** Reads one answer for a scan: its verdict and, for a good one, the businesses kept. Pure, so it can run off the page's thread. */
export function readAnswer(res: GatewayResponse, job: AnswerJob): Verdict<AnswerReading> {
  const verdict = judgeAnswer(res);
  return verdict.kind === "ok" ? { kind: "ok", value: readElements(verdict.value, job) } : verdict;
}

function readElements(elements: unknown[], job: AnswerJob): AnswerReading {
  const reading = readMapObjects(elements, new Set(job.wanted), job.countryCode, job.now, { centre: job.centre, limit: job.limit });
  return { ...reading, elements: elements.length };
}

/** Reads answers where this window may: off its thread when it can (see osm-reader.ts), else here. */
export type AnswerReader = (res: GatewayResponse, job: AnswerJob) => Promise<Verdict<AnswerReading>>;

/** Reading on the page's own thread: parsing and sifting each in a task of its own, so the window answers between them. */
export function readHere(clock: Clock): AnswerReader {
  return async (res, job) => {
    await yieldToMain(clock);
    const verdict = judgeAnswer(res);
    if (verdict.kind !== "ok") return verdict;
    await yieldToMain(clock);
    return { kind: "ok", value: readElements(verdict.value, job) };
  };
}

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
export async function runOverpass<T = unknown[]>(
  query: string,
  env: QueryEnv,
  read: (res: GatewayResponse) => Promise<Verdict<T>> = async (res) => judgeAnswer(res) as Verdict<T>,
): Promise<QueryOutcome<T>> {
  const count = env.endpoints ?? OVERPASS_ENDPOINTS;
  let endpoint = 0;
  let failed = 0;
  let waits = 0;
  for (;;) {
    if (env.signal.aborted) return { ok: false, code: "interrupted", retryAfter: 0 };
    env.counted();
    const verdict = await read(await env.gateway({ service: "overpass", endpoint, body: query }, env.signal));
    if (env.signal.aborted) return { ok: false, code: "interrupted", retryAfter: 0 };
    switch (verdict.kind) {
      case "ok":
        return { ok: true, value: verdict.value };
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
  /** Where answers are read; on the page's thread when absent. */
  reader?: AnswerReader;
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
  const job: AnswerJob = { wanted: categories, countryCode: opts.countryCode, now: clock.now(), centre: opts.centre, limit: findings.limit };
  const reader = opts.reader ?? readHere(clock);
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
  }, (res) => reader(res, job));
  if (!outcome.ok) return result({ error: { code: outcome.code, retryAfter: outcome.retryAfter } });

  const reading = outcome.value;
  // Recording the businesses is a step of its own, so the window answers between the reading and it.
  await yieldToMain(clock);
  for (const l of reading.listings) findings.add(l.place, l.category);
  for (const id of reading.closed) findings.addClosed(id);
  categoriesDone = categories.length;
  opts.onProgress(progress());
  const truncated = reading.total > findings.found.size || reading.elements >= ANSWER_ELEMENT_CAP;
  return result({ truncated });
}
