// The one way the interface sends map requests ("photon", "overpass"): through
// the host's gateway when there is one, else straight from the page with the
// same endpoints and limits. Always resolves to a response record.

import type { GatewayRequest, GatewayResponse, InjectedHost } from "../bridge/contract.ts";
import { methods } from "../bridge/host.ts";
import type { Clock } from "../lib/clock.ts";
import { configuredGeocoder } from "./backend.ts";

/** The host's endpoint table, mirrored in the same order. */
export const ENDPOINTS: Record<string, readonly string[]> = {
  photon: ["https://photon.komoot.io"],
  overpass: ["https://overpass-api.de/api/interpreter", "https://overpass.kumi.systems/api/interpreter", "https://overpass.private.coffee/api/interpreter"],
};

export const LIMITS: Record<string, { timeoutMs: number; maxBytes: number }> = {
  photon: { timeoutMs: 10_000, maxBytes: 1_048_576 },
  overpass: { timeoutMs: 45_000, maxBytes: 16_777_216 },
};

const OVERPASS_STATUS_AFTER_MS = 6000;
const OVERPASS_STATUS_LIMIT_MS = 6000;
/** A host "timeout" that comes back sooner than this share of the limit was really a dropped connection. */
const EARLY_TIMEOUT_SHARE = 0.8;

export interface GatewayEnv {
  host: InjectedHost | null;
  /** A geocoder built in for local try-outs; when set, Photon requests go there from the page. */
  geocoder?: string;
  clock: Clock;
  fetch: typeof fetch;
  online(): boolean;
  /** Replaces the public endpoint table for the page's own requests (tests against loopback fakes). */
  endpoints?: Readonly<Record<string, readonly string[]>>;
}

export function hostOf(url: string | undefined): string {
  if (!url) return "";
  try {
    return new URL(url).host;
  } catch {
    return "";
  }
}

export function answer(status: number, body: string, host: string, error?: string, retryAfter = 0): GatewayResponse {
  return { status, body, retryAfter, host, ...(error ? { error } : {}) };
}

export function gatewayFetch(request: GatewayRequest, signal: AbortSignal, env: GatewayEnv): Promise<GatewayResponse> {
  const endpoint = (env.endpoints ?? ENDPOINTS)[request.service]?.[request.endpoint];
  const host = hostOf(endpoint);
  if (signal.aborted) return Promise.resolve(answer(0, "", host, "aborted"));
  const geocoder = request.service === "photon" ? (env.geocoder ?? configuredGeocoder()) : "";
  if (geocoder) return direct(request, geocoder, signal, env, hostOf(geocoder));
  const bound = methods(env.host, ["OsmFetch"]);
  if (bound) return viaHost(bound.OsmFetch.bind(bound), request, signal, env.clock, host);
  if (!endpoint) return Promise.resolve(answer(0, "", host, "network"));
  if (!env.online()) return Promise.resolve(answer(0, "", host, "offline"));
  return direct(request, endpoint, signal, env, host);
}

function viaHost(
  osmFetch: (r: GatewayRequest) => Promise<GatewayResponse>,
  request: GatewayRequest,
  signal: AbortSignal,
  clock: Clock,
  host: string,
): Promise<GatewayResponse> {
  const started = clock.now();
  const limit = LIMITS[request.service]?.timeoutMs ?? 10_000;
  return new Promise((resolve) => {
    const onAbort = () => resolve(answer(0, "", host, "aborted"));
    signal.addEventListener("abort", onAbort, { once: true });
    osmFetch(request).then(
      (res) => {
        signal.removeEventListener("abort", onAbort);
        const r: GatewayResponse = res && typeof res === "object" ? res : answer(0, "", host, "network");
        if (r.error === "timeout" && clock.now() - started < EARLY_TIMEOUT_SHARE * limit) resolve({ ...r, error: "network" });
        else resolve(r);
      },
      () => {
        signal.removeEventListener("abort", onAbort);
        resolve(answer(0, "", host, "network"));
      },
    );
  });
}

function photonUrl(base: string, request: GatewayRequest): string {
  const sub = request.path === "reverse" ? "/reverse" : "/api/";
  const params = new URLSearchParams();
  for (const name of Object.keys(request.params ?? {}).sort()) params.append(name, request.params![name]!);
  const query = params.toString();
  return base + sub + (query ? "?" + query : "");
}

async function direct(request: GatewayRequest, endpoint: string, signal: AbortSignal, env: GatewayEnv, host: string): Promise<GatewayResponse> {
  const { timeoutMs, maxBytes } = LIMITS[request.service] ?? LIMITS.photon!;
  const controller = new AbortController();
  let why: "timeout" | "network" | null = null;
  const stop = (reason: "timeout" | "network") => {
    why ??= reason;
    controller.abort();
  };
  const onAbort = () => controller.abort();
  signal.addEventListener("abort", onAbort);
  const timer = env.clock.setTimeout(() => stop("timeout"), timeoutMs);
  let settled = false;
  let statusTimer: number | null = null;
  if (request.service === "overpass") {
    // A stuck Overpass instance shows in its status page; give up on the query as soon as that fails.
    statusTimer = env.clock.setTimeout(() => {
      const statusUrl = endpoint.replace(/\/interpreter$/, "/status");
      const probe = new AbortController();
      const probeTimer = env.clock.setTimeout(() => probe.abort(), OVERPASS_STATUS_LIMIT_MS);
      env.fetch(statusUrl, { credentials: "omit", cache: "no-store", signal: probe.signal }).then(
        (res) => {
          env.clock.clearTimeout(probeTimer);
          void res.body?.cancel().catch(() => {});
        },
        () => {
          env.clock.clearTimeout(probeTimer);
          if (!settled) stop("network");
        },
      );
    }, OVERPASS_STATUS_AFTER_MS);
  }
  try {
    const init: RequestInit = { headers: { Accept: "application/json" }, credentials: "omit", signal: controller.signal, redirect: "manual" };
    const res =
      request.service === "overpass"
        ? await env.fetch(endpoint, {
            ...init,
            method: "POST",
            headers: { Accept: "application/json", "Content-Type": "application/x-www-form-urlencoded;charset=UTF-8" },
            body: "data=" + encodeURIComponent(request.body ?? ""),
          })
        : await env.fetch(photonUrl(endpoint, request), { ...init, method: "GET" });
    const retryAfter = Math.min(120, Math.max(0, Math.floor(Number(res.headers.get("retry-after")) || 0)));
    const declared = Number(res.headers.get("content-length"));
    if (Number.isFinite(declared) && declared > maxBytes) {
      void res.body?.cancel().catch(() => {});
      return answer(res.status, "", host, "too_large", retryAfter);
    }
    const body = await readLimited(res, maxBytes);
    if (body === null) return answer(res.status, "", host, "too_large", retryAfter);
    return answer(res.status, body, host, undefined, retryAfter);
  } catch {
    if (signal.aborted) return answer(0, "", host, "aborted");
    return answer(0, "", host, why ?? "network");
  } finally {
    settled = true;
    env.clock.clearTimeout(timer);
    if (statusTimer !== null) env.clock.clearTimeout(statusTimer);
    signal.removeEventListener("abort", onAbort);
  }
}

/** The body as text, or null once it grows past `maxBytes`. */
export async function readLimited(res: Response, maxBytes: number): Promise<string | null> {
  if (!res.body) return "";
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let size = 0;
  let text = "";
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      void reader.cancel().catch(() => {});
      return null;
    }
    text += decoder.decode(value, { stream: true });
  }
  return text + decoder.decode();
}
