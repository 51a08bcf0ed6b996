// The hosted business search. Its address is fixed when the interface is
// built (VITE_BRINDLEMOOR_BACKEND); nothing at run time can point a scan
// somewhere else. A build without it cannot scan and says so.

import type { Clock } from "../lib/clock.ts";

/** Failure words of one call to the hosted backend. */
export type CallError = "offline" | "timeout" | "aborted" | "network" | "rate_limited" | "not_configured" | "unavailable" | "bad_request";

export type CallOutcome =
  | { ok: true; status: number; body: unknown }
  | { ok: false; error: CallError; status: number; code?: string; retryAfter: number };

export interface PlacesRequest {
  action: "area";
  lat: number;
  lng: number;
  radius_m: number;
  category: string;
  lang?: string;
  pageToken?: string;
}

export interface CallEnv {
  clock: Clock;
  fetch: typeof fetch;
  /** False when the browser knows it has no network. */
  online(): boolean;
}

export const CALL_TIME_LIMIT_MS = 30_000;
const MAX_RETRY_AFTER_S = 86_400;
const ANSWER_LANGS = ["en", "fr", "de", "es", "it", "pt"];

/**
 * The backend's base address as built in, without trailing slashes; "" when
 * none was set or it is not an http(s) address. Plain http is accepted only
 * for loopback, where the test fakes run.
 */
export function configuredBase(raw: unknown = import.meta.env.VITE_BRINDLEMOOR_BACKEND): string {
  return builtInAddress(raw);
}

/**
 * A geocoder the page asks itself instead of the host's gateway, for trying
 * scans against the loopback fakes (VITE_BRINDLEMOOR_GEOCODER at build time);
 * "" in every normal build. The same address rules as the backend's.
 */
export function configuredGeocoder(raw: unknown = import.meta.env.VITE_BRINDLEMOOR_GEOCODER): string {
  return builtInAddress(raw);
}

function builtInAddress(raw: unknown): string {
  if (typeof raw !== "string" || !raw.trim()) return "";
  try {
    const u = new URL(raw.trim());
    if (u.username || u.password || u.search || u.hash) return "";
    const loopback = u.hostname === "127.0.0.1" || u.hostname === "localhost" || u.hostname === "[::1]";
    if (u.protocol !== "https:" && !(u.protocol === "http:" && loopback)) return "";
    return (u.origin + u.pathname).replace(/\/+$/, "");
  } catch {
    return "";
  }
}

export function placesUrl(base: string): string {
  return `${base}/functions/v1/places`;
}

/** The request of one page of one category around a point. */
export function placesRequest(centre: { lat: number; lng: number }, radiusM: number, category: string, lang: string, pageToken?: string): PlacesRequest {
  const round7 = (n: number) => Math.round(n * 1e7) / 1e7;
  const req: PlacesRequest = {
    action: "area",
    lat: round7(centre.lat),
    lng: round7(centre.lng),
    radius_m: Math.round(Math.min(5000, Math.max(100, Number.isFinite(radiusM) ? radiusM : 100))),
    category,
  };
  if (ANSWER_LANGS.includes(lang)) req.lang = lang;
  if (pageToken) req.pageToken = pageToken;
  return req;
}

/** "Retry-After" in seconds, 0 to 86400; a date is counted from now; anything else is 0. */
export function parseRetryAfter(value: string | null, now: number): number {
  if (!value) return 0;
  const text = value.trim();
  let seconds: number;
  if (/^[-+]?\d+(\.\d+)?$/.test(text)) seconds = Number(text);
  else if (!/[A-Za-z]/.test(text)) return 0;
  else {
    const at = Date.parse(text);
    if (!Number.isFinite(at)) return 0;
    seconds = (at - now) / 1000;
  }
  return Math.min(MAX_RETRY_AFTER_S, Math.max(0, Math.round(seconds)));
}

/** Sends one request. Never throws: every failure is an outcome. */
export async function callPlaces(base: string, request: PlacesRequest, signal: AbortSignal, env: CallEnv): Promise<CallOutcome> {
  const fail = (error: CallError, status = 0, code?: string, retryAfter = 0): CallOutcome => ({ ok: false, error, status, retryAfter, ...(code ? { code } : {}) });
  if (!base) return fail("not_configured");
  if (signal.aborted) return fail("aborted");
  if (!env.online()) return fail("offline");
  const controller = new AbortController();
  let timedOut = false;
  const timer = env.clock.setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, CALL_TIME_LIMIT_MS);
  const onAbort = () => controller.abort();
  signal.addEventListener("abort", onAbort);
  try {
    const res = await env.fetch(placesUrl(base), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(request),
      credentials: "omit",
      referrerPolicy: "no-referrer",
      cache: "no-store",
      redirect: "error",
      signal: controller.signal,
    });
    const text = await res.text();
    let body: unknown = null;
    try {
      body = text ? JSON.parse(text) : null;
    } catch {
      body = null;
    }
    if (res.status >= 200 && res.status < 300) return { ok: true, status: res.status, body };
    const code = typeof body === "object" && body !== null && typeof (body as { code?: unknown }).code === "string" ? (body as { code: string }).code : undefined;
    const retryAfter = parseRetryAfter(res.headers.get("Retry-After"), env.clock.now());
    if (res.status === 429) return fail("rate_limited", res.status, code, retryAfter);
    if (code === "not_configured") return fail("not_configured", res.status, code, retryAfter);
    if (res.status >= 500) return fail("unavailable", res.status, code, retryAfter);
    return fail("bad_request", res.status, code, retryAfter);
  } catch {
    if (signal.aborted) return fail("aborted");
    if (timedOut) return fail("timeout");
    return fail("network");
  } finally {
    env.clock.clearTimeout(timer);
    signal.removeEventListener("abort", onAbort);
  }
}

/** What a failed call means for a scan. */
export function failureCode(outcome: Extract<CallOutcome, { ok: false }>): string {
  const { error, status, code } = outcome;
  if (error === "offline" || error === "timeout" || error === "network") return error;
  if (error === "aborted") return "interrupted";
  if (status === 429) return code === "busy" ? "busy" : "rate_limited";
  if (code === "not_configured" || error === "not_configured") return "not_configured";
  if (code === "origin_not_allowed" || status === 403) return "not_allowed";
  if (status >= 500) return "busy";
  return "bad_response";
}
