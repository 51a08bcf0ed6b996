// The one way the website audit reaches its outside tool services
// ("pagespeed", "dns", "wayback", "wayback-available"): through the host's
// gateway when there is one, raced against the caller's cancel, else straight
// from the page with the host's endpoint order and limits. Always resolves to
// a response record.

import type { GatewayRequest, GatewayResponse, InjectedHost } from "../bridge/contract.ts";
import { methods } from "../bridge/host.ts";
import type { Clock } from "../lib/clock.ts";
import { answer, hostOf, readLimited } from "./gateway.ts";

/** The host's endpoint table for the tool services, in the same order. */
export const TOOL_ENDPOINTS: Record<string, readonly string[]> = {
  pagespeed: ["https://www.googleapis.com/pagespeedonline/v5/runPagespeed"],
  dns: ["https://cloudflare-dns.com/dns-query", "https://dns.google/resolve"],
  wayback: ["https://web.archive.org/cdx/search/cdx"],
  "wayback-available": ["https://archive.org/wayback/available"],
};

export const TOOL_LIMITS: Record<string, { timeoutMs: number; maxBytes: number }> = {
  pagespeed: { timeoutMs: 100_000, maxBytes: 25_165_824 },
  dns: { timeoutMs: 8_000, maxBytes: 262_144 },
  wayback: { timeoutMs: 45_000, maxBytes: 8_388_608 },
  "wayback-available": { timeoutMs: 20_000, maxBytes: 65_536 },
};

/** A retry delay the page honours at most. */
const MAX_RETRY_AFTER_S = 120;

export interface ToolGatewayEnv {
  host: InjectedHost | null;
  clock: Clock;
  fetch: typeof fetch;
  online(): boolean;
  /** Replaces the public endpoint table for the page's own requests (tests against loopback fakes). */
  endpoints?: Readonly<Record<string, readonly string[]>>;
}

export function toolFetch(request: GatewayRequest, signal: AbortSignal, env: ToolGatewayEnv): Promise<GatewayResponse> {
  const endpoint = TOOL_LIMITS[request.service] ? (env.endpoints ?? TOOL_ENDPOINTS)[request.service]?.[request.endpoint] : undefined;
  const host = hostOf(endpoint);
  if (signal.aborted) return Promise.resolve(answer(0, "", host, "aborted"));
  const bound = methods(env.host, ["ToolFetch"]);
  if (bound) return viaHost((r) => bound.ToolFetch(r), request, signal, host);
  if (!endpoint) return Promise.resolve(answer(0, "", host, "network"));
  if (!env.online()) return Promise.resolve(answer(0, "", host, "offline"));
  return direct(request, endpoint, signal, env, host);
}

/** The host's call, or "aborted" the moment the caller gives up (the host's own limit still ends its transfer). */
function viaHost(call: (r: GatewayRequest) => Promise<GatewayResponse>, request: GatewayRequest, signal: AbortSignal, host: string): Promise<GatewayResponse> {
  return new Promise((resolve) => {
    const onAbort = () => resolve(answer(0, "", host, "aborted"));
    signal.addEventListener("abort", onAbort, { once: true });
    call(request).then(
      (res) => resolve(res && typeof res === "object" ? res : answer(0, "", host, "network")),
      () => resolve(answer(0, "", host, "network")),
    ).finally(() => signal.removeEventListener("abort", onAbort));
  });
}

/** The query as the host builds it: PageSpeed's categories each as their own parameter. */
export function toolUrl(base: string, request: GatewayRequest): string {
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(request.params ?? {})) {
    if (request.service === "pagespeed" && name === "category") for (const c of value.split(",")) params.append(name, c);
    else params.append(name, value);
  }
  const query = params.toString();
  return base + (query ? "?" + query : "");
}

async function direct(request: GatewayRequest, endpoint: string, signal: AbortSignal, env: ToolGatewayEnv, host: string): Promise<GatewayResponse> {
  const { timeoutMs, maxBytes } = TOOL_LIMITS[request.service]!;
  const controller = new AbortController();
  let timedOut = false;
  const onAbort = () => controller.abort();
  signal.addEventListener("abort", onAbort);
  const timer = env.clock.setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  try {
    const accept = request.service === "dns" ? "application/dns-json" : "application/json";
    const res = await env.fetch(toolUrl(endpoint, request), { method: "GET", headers: { Accept: accept }, credentials: "omit", redirect: "manual", signal: controller.signal });
    const retryAfter = Math.min(MAX_RETRY_AFTER_S, Math.max(0, Math.floor(Number(res.headers.get("retry-after")) || 0)));
    const declared = Number(res.headers.get("content-length"));
    if (Number.isFinite(declared) && declared > maxBytes) {
      void res.body?.cancel().catch(() => {});
      return answer(res.status, "", host, "too_large", retryAfter);
    }
    const body = await readLimited(res, maxBytes);
    return body === null ? answer(res.status, "", host, "too_large", retryAfter) : answer(res.status, body, host, undefined, retryAfter);
  } catch {
    if (signal.aborted) return answer(0, "", host, "aborted");
    return answer(0, "", host, timedOut ? "timeout" : "network");
  } finally {
    env.clock.clearTimeout(timer);
    signal.removeEventListener("abort", onAbort);
  }
}
