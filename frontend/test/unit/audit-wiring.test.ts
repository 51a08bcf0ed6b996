import { describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse, InjectedHost } from "../../src/bridge/contract.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { toolFetch, toolUrl, TOOL_ENDPOINTS } from "../../src/scan/tool-gateway.ts";
import { PAGESPEED_KEY_NAME, readPagespeedKey, savePagespeedKey } from "../../src/audit/app/pagespeed-key.ts";
import { MemoryStorage } from "./memory-storage.ts";

// The audit's way to its tool services, and the PageSpeed key kept sealed.

const KEY = "AIza" + "x".repeat(35);

function pageEnv(fetch: typeof globalThis.fetch, online = true) {
  return { host: null, clock: new FakeClock(), fetch, online: () => online };
}

describe("tool services straight from the page", () => {
  test.each([
    { req: { service: "pagespeed", endpoint: 0, params: { url: "https://a.test/", category: "PERFORMANCE,SEO" } }, url: TOOL_ENDPOINTS.pagespeed![0] + "?url=https%3A%2F%2Fa.test%2F&category=PERFORMANCE&category=SEO" },
    { req: { service: "dns", endpoint: 1, params: { name: "a.test", type: "MX" } }, url: "https://dns.google/resolve?name=a.test&type=MX" },
    { req: { service: "wayback-available", endpoint: 0, params: { url: "a.test" } }, url: "https://archive.org/wayback/available?url=a.test" },
  ])("$req.service asks the host's endpoint $req.endpoint", ({ req, url }) => {
    expect(toolUrl(TOOL_ENDPOINTS[req.service]![req.endpoint]!, req as unknown as GatewayRequest)).toBe(url);
  });

  test.each([
    { name: "answer", respond: () => new Response("{}", { status: 200, headers: { "retry-after": "999" } }), online: true, want: { status: 200, body: "{}", retryAfter: 120 } },
    { name: "declared too large", respond: () => new Response("", { status: 200, headers: { "content-length": String(300_000) } }), online: true, want: { error: "too_large" } },
    { name: "read too large", respond: () => new Response("x".repeat(300_000)), online: true, want: { error: "too_large" } },
    { name: "network", respond: () => Promise.reject(new TypeError("failed")), online: true, want: { error: "network" } },
    { name: "offline", respond: () => new Response("{}"), online: false, want: { error: "offline" } },
  ])("dns: $name", async ({ respond, online, want }) => {
    const res = await toolFetch({ service: "dns", endpoint: 0, params: { name: "a.test", type: "MX" } }, new AbortController().signal, pageEnv((async () => respond()) as never, online));
    expect(res).toMatchObject(want);
  });

  test("an unknown service is never sent", async () => {
    let asked = 0;
    const res = await toolFetch({ service: "overpass", endpoint: 0 }, new AbortController().signal, pageEnv((async () => (asked++, new Response(""))) as never));
    expect(res.error).toBe("network");
    expect(asked).toBe(0);
  });

  test("the limit ends a slow answer with timeout; the caller's cancel with aborted", async () => {
    const env = pageEnv(((_: unknown, init: RequestInit) => new Promise((_, reject) => init.signal!.addEventListener("abort", () => reject(new DOMException("x", "AbortError"))))) as never);
    const slow = toolFetch({ service: "dns", endpoint: 0, params: { name: "a.test", type: "MX" } }, new AbortController().signal, env);
    await env.clock.advance(8_000);
    expect((await slow).error).toBe("timeout");
    const stop = new AbortController();
    const stopped = toolFetch({ service: "dns", endpoint: 0, params: { name: "a.test", type: "MX" } }, stop.signal, env);
    stop.abort();
    expect((await stopped).error).toBe("aborted");
  });
});

describe("tool services through the host", () => {
  test("the host answers; the caller's cancel does not wait for it", async () => {
    let resolveHost: (r: GatewayResponse) => void = () => {};
    const host = { ToolFetch: () => new Promise<GatewayResponse>((r) => (resolveHost = r)) } as unknown as InjectedHost;
    const env = { ...pageEnv((async () => { throw new Error("page fetch used"); }) as never), host };
    const stop = new AbortController();
    const pending = toolFetch({ service: "pagespeed", endpoint: 0, params: { url: "https://a.test/" } }, stop.signal, env);
    stop.abort();
    expect((await pending).error).toBe("aborted");
    const ok = toolFetch({ service: "pagespeed", endpoint: 0, params: { url: "https://a.test/" } }, new AbortController().signal, env);
    resolveHost({ status: 200, body: "{}", retryAfter: 0, host: "www.googleapis.com" });
    expect(await ok).toMatchObject({ status: 200, body: "{}" });
  });
});

describe("the PageSpeed key", () => {
  const sealingHost = () => {
    const calls: string[] = [];
    const host = {
      SealSecret: async (s: string) => (calls.push("seal"), btoa("sealed:" + s)),
      OpenSecret: async (s: string) => (calls.push("open"), atob(s).slice("sealed:".length)),
    } as unknown as InjectedHost;
    return { host, calls };
  };

  test("saved sealed where the host can seal; read back whole", async () => {
    const storage = new MemoryStorage();
    const { host } = sealingHost();
    const env = { host, storage, clock: new FakeClock() };
    expect(await savePagespeedKey(env, `  ${KEY} `)).toBe("saved");
    expect(storage.getItem(PAGESPEED_KEY_NAME)).not.toContain(KEY);
    expect(await readPagespeedKey(env)).toBe(KEY);
  });

  test("a key found in the clear is sealed on first use", async () => {
    const storage = new MemoryStorage();
    storage.setItem(PAGESPEED_KEY_NAME, KEY);
    const { host } = sealingHost();
    expect(await readPagespeedKey({ host, storage, clock: new FakeClock() })).toBe(KEY);
    expect(storage.getItem(PAGESPEED_KEY_NAME)).toMatch(/^dpapi:/);
  });

  test("without the host the browser keeps it as typed", async () => {
    const storage = new MemoryStorage();
    const env = { host: null, storage, clock: new FakeClock() };
    expect(await savePagespeedKey(env, KEY)).toBe("saved");
    expect(storage.getItem(PAGESPEED_KEY_NAME)).toBe(KEY);
    expect(await readPagespeedKey(env)).toBe(KEY);
  });

  test.each([
    { typed: "not a key", outcome: "invalid", kept: KEY },
    { typed: "   ", outcome: "removed", kept: null },
  ])("typing $typed: $outcome", async ({ typed, outcome, kept }) => {
    const storage = new MemoryStorage();
    storage.setItem(PAGESPEED_KEY_NAME, KEY);
    expect(await savePagespeedKey({ host: null, storage, clock: new FakeClock() }, typed)).toBe(outcome);
    expect(storage.getItem(PAGESPEED_KEY_NAME)).toBe(kept);
  });

  test("a sealed key this computer cannot open is not sent", async () => {
    const storage = new MemoryStorage();
    storage.setItem(PAGESPEED_KEY_NAME, "dpapi:garbage");
    const host = { SealSecret: async () => "", OpenSecret: async () => { throw "locked: another user"; } } as unknown as InjectedHost;
    expect(await readPagespeedKey({ host, storage, clock: new FakeClock() })).toBeNull();
  });
});
