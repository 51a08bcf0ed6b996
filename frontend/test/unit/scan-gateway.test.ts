import { describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse, InjectedHost } from "../../src/bridge/contract.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { callPlaces, configuredBase, configuredGeocoder, placesRequest } from "../../src/scan/backend.ts";
import { gatewayFetch } from "../../src/scan/gateway.ts";

const PHOTON: GatewayRequest = { service: "photon", endpoint: 0, path: "api", params: { q: "Portmouth", limit: "7" } };

function hostAnswering(after: number, clock: FakeClock, answer: GatewayResponse | Error): InjectedHost {
  return {
    OsmFetch: () =>
      new Promise((ok, fail) => clock.setTimeout(() => (answer instanceof Error ? fail(answer) : ok(answer)), after)),
  };
}

async function viaHost(after: number, answer: GatewayResponse | Error, cancelAt?: number) {
  const clock = new FakeClock();
  const controller = new AbortController();
  if (cancelAt !== undefined) clock.setTimeout(() => controller.abort(), cancelAt);
  let out: GatewayResponse | null = null;
  void gatewayFetch(PHOTON, controller.signal, { host: hostAnswering(after, clock, answer), clock, fetch: globalThis.fetch, online: () => true }).then((r) => (out = r));
  await clock.advance(20_000);
  return out as GatewayResponse | null;
}

describe("the gateway wrapper with the host", () => {
  const timeout = { status: 0, body: "", retryAfter: 0, error: "timeout", host: "photon.komoot.io" };
  test.each([
    ["a timeout after 3 s of a 10 s limit is a dropped connection", 3000, timeout, undefined, "network"],
    ["a timeout after 9 s is a timeout", 9000, timeout, undefined, "timeout"],
    ["a rejected call is a network failure", 100, new Error("osm: invalid request"), undefined, "network"],
    ["a cancel before the answer is aborted, with the endpoint's host", 5000, { status: 200, body: "{}", retryAfter: 0, host: "x" }, 1000, "aborted"],
    ["an answer passes through", 100, { status: 200, body: "{}", retryAfter: 0, host: "photon.komoot.io" }, undefined, undefined],
  ])("%s", async (_name, after, answer, cancelAt, error) => {
    const out = await viaHost(after, answer as GatewayResponse | Error, cancelAt);
    expect(out?.error).toBe(error);
    if (error === "aborted") expect([out!.status, out!.host]).toEqual([0, "photon.komoot.io"]);
  });
});

describe("the gateway wrapper without a host", () => {
  const respond = (body: string, headers: Record<string, string> = {}, status = 200) => async () => new Response(body, { status, headers });

  test("a photon search is a GET of the sorted query with Accept JSON", async () => {
    let seen: { url: string; init?: RequestInit } | null = null;
    const fetch = (async (url: string, init?: RequestInit) => {
      seen = { url, init };
      return new Response("{}", { headers: { "retry-after": "7" } });
    }) as typeof globalThis.fetch;
    const out = await gatewayFetch(PHOTON, new AbortController().signal, { host: null, clock: new FakeClock(), fetch, online: () => true });
    expect(seen!.url).toBe("https://photon.komoot.io/api/?limit=7&q=Portmouth");
    expect([seen!.init?.method, (seen!.init?.headers as Record<string, string>).Accept, seen!.init?.credentials]).toEqual(["GET", "application/json", "omit"]);
    expect(out).toEqual({ status: 200, body: "{}", retryAfter: 7, host: "photon.komoot.io" });
  });

  test.each([
    ["a declared length over the limit", respond("{}", { "content-length": String(2_000_000) }), "too_large"],
    ["a streamed body over the limit", respond("x".repeat(1_048_577)), "too_large"],
    ["a failed fetch", async () => Promise.reject(new TypeError("failed")), "network"],
  ])("%s", async (_name, fetch, error) => {
    const out = await gatewayFetch(PHOTON, new AbortController().signal, { host: null, clock: new FakeClock(), fetch: fetch as typeof globalThis.fetch, online: () => true });
    expect([out.error, out.body]).toEqual([error, ""]);
  });

  test("offline is reported before anything is sent", async () => {
    const out = await gatewayFetch(PHOTON, new AbortController().signal, { host: null, clock: new FakeClock(), fetch: () => Promise.reject(new Error("sent")), online: () => false });
    expect(out.error).toBe("offline");
  });
});

describe("a try-out geocoder built in", () => {
  test("photon searches go to it from the page even with a host; other services still use the host", async () => {
    const urls: string[] = [];
    const fetch = (async (url: string) => {
      urls.push(url);
      return new Response("{}");
    }) as typeof globalThis.fetch;
    const host: InjectedHost = { OsmFetch: async () => ({ status: 200, body: "host", retryAfter: 0, host: "h" }) };
    const env = { host, clock: new FakeClock(), fetch, online: () => true, geocoder: "http://127.0.0.1:8788" };
    const photon = await gatewayFetch(PHOTON, new AbortController().signal, env);
    expect(photon.host).toBe("127.0.0.1:8788");
    expect(urls[0]).toBe("http://127.0.0.1:8788/api/?limit=7&q=Portmouth");
    const overpass = await gatewayFetch({ service: "overpass", endpoint: 0, body: "out;" }, new AbortController().signal, env);
    expect(overpass.body).toBe("host");
    expect(urls).toHaveLength(1);
  });

  test.each([
    ["a loopback http address", "http://127.0.0.1:8788/", "http://127.0.0.1:8788"],
    ["plain http elsewhere is refused", "http://geo.example/", ""],
    ["an address with a user is refused", "https://me@geo.example/", ""],
    ["nothing set", "", ""],
  ])("%s", (_name, raw, want) => {
    expect(configuredGeocoder(raw)).toBe(want);
  });
});

describe("the hosted business search call", () => {
  const env = (fetch: typeof globalThis.fetch, online = true) => ({ clock: new FakeClock(), fetch, online: () => online });
  const req = placesRequest({ lat: 50.8, lng: -1.09 }, 1000, "cafe", "en");

  test("a JSON POST without credentials or referrer", async () => {
    let init: RequestInit | undefined;
    let url = "";
    await callPlaces("https://api.example", req, new AbortController().signal, env(async (u, i) => ((url = String(u)), (init = i), new Response('{"places":[]}'))));
    expect(url).toBe("https://api.example/functions/v1/places");
    expect([init?.method, init?.credentials, init?.referrerPolicy, (init?.headers as Record<string, string>)["Content-Type"]]).toEqual(["POST", "omit", "no-referrer", "application/json"]);
    expect(JSON.parse(String(init?.body))).toEqual({ action: "area", lat: 50.8, lng: -1.09, radius_m: 1000, category: "cafe", lang: "en" });
  });

  test.each([
    [429, '{"code":"busy"}', { "Retry-After": "30" }, { error: "rate_limited", code: "busy", retryAfter: 30 }],
    [503, '{"code":"not_configured"}', {}, { error: "not_configured" }],
    [502, "", {}, { error: "unavailable" }],
    [403, '{"code":"origin_not_allowed"}', {}, { error: "bad_request", code: "origin_not_allowed" }],
  ])("status %i", async (status, body, headers, expected) => {
    const out = await callPlaces("https://api.example", req, new AbortController().signal, env(async () => new Response(body, { status, headers })));
    expect(out).toMatchObject({ ok: false, status, ...expected });
  });

  test("no base, offline, and the 30 s limit", async () => {
    const never = (() => new Promise(() => {})) as typeof globalThis.fetch;
    expect(await callPlaces("", req, new AbortController().signal, env(never))).toMatchObject({ error: "not_configured" });
    expect(await callPlaces("https://api.example", req, new AbortController().signal, env(never, false))).toMatchObject({ error: "offline" });
    const clock = new FakeClock();
    const hanging = (async (_u: unknown, init?: RequestInit) =>
      new Promise((_ok, fail) => init?.signal?.addEventListener("abort", () => fail(new DOMException("aborted", "AbortError"))))) as typeof globalThis.fetch;
    let out: unknown = null;
    void callPlaces("https://api.example", req, new AbortController().signal, { clock, fetch: hanging, online: () => true }).then((r) => (out = r));
    await clock.advance(30_000);
    expect(out).toMatchObject({ error: "timeout" });
  });

  test.each([
    ["", ""],
    ["https://api.example/", "https://api.example"],
    ["https://api.example/base//", "https://api.example/base"],
    ["http://127.0.0.1:8787", "http://127.0.0.1:8787"],
    ["http://api.example", ""],
    ["https://user:pw@api.example", ""],
    ["javascript:alert(1)", ""],
  ])("base %j → %j", (raw, base) => {
    expect(configuredBase(raw)).toBe(base);
  });
});
