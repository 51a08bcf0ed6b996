// What the map-scan benchmarks share: the city answer from the Overpass fake,
// the bundled benchmark page, and a loopback server that hands the page the
// desktop host's gateway replies in the bridge's own form.

import { readFileSync, statSync } from "node:fs";
import { createServer, type IncomingMessage } from "node:http";
import { availableParallelism, loadavg } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { build } from "vite";
import type { CDPSession } from "playwright-core";
import type { GatewayRequest, GatewayResponse } from "../src/bridge/contract.ts";
import { overpassQuery } from "../src/scan/overpass-query.ts";
import { CATEGORIES, type Place } from "../src/scan/records.ts";
import { GAZETTEER } from "../../tools/fakes/geocoder.mjs";

export const ALL_CATEGORIES = CATEGORIES.map((c) => c.id);

const [LNG, LAT] = (GAZETTEER[0] as { geometry: { coordinates: [number, number] } }).geometry.coordinates;
/** The place the geocoder fake gives for "Portmouth"; the city lies round it. */
export const PORTMOUTH: Place = {
  id: "osm:R1001", name: "Portmouth", sub: "Westshire, United Kingdom", kind: "city", city: "Portmouth", region: "Westshire",
  country: "United Kingdom", countryCode: "GB", center: { lat: LAT, lng: LNG },
};
export const SCAN_RADIUS_M = 5000;

/** The answer the fake gives to the 18-category query of a 5 km scan round Portmouth, as text. */
export async function cityAnswer(overpassUrl: string): Promise<string> {
  const query = overpassQuery(PORTMOUTH.center, SCAN_RADIUS_M, ALL_CATEGORIES)!;
  const res = await fetch(`${overpassUrl}/api/interpreter`, { method: "POST", headers: { "content-type": "application/x-www-form-urlencoded" }, body: "data=" + encodeURIComponent(query) });
  if (res.status !== 200) throw new Error(`the Overpass fake answered ${res.status}`);
  return res.text();
}

/** The benchmark page's script: osm-page.ts and the interface code it uses, minified as a release build is unless a profile wants the names. */
export async function bundledPage(minify = true): Promise<string> {
  const out = await build({
    configFile: false, root: resolve(import.meta.dirname, ".."), logLevel: "error",
    build: { write: false, target: "es2022", minify, lib: { entry: resolve(import.meta.dirname, "osm-page.ts"), formats: ["es"], fileName: "osm-page" } },
  });
  const chunks = (Array.isArray(out) ? out : [out]).flatMap((o) => ("output" in o ? o.output : [])).filter((c) => c.type === "chunk");
  if (chunks.length !== 1) throw new Error(`expected one chunk, got ${chunks.length}`);
  return (chunks[0] as { code: string }).code;
}

const TYPES: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".svg": "image/svg+xml" };

function bodyOf(req: IncomingMessage): Promise<string> {
  return new Promise((ok, fail) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => ok(Buffer.concat(chunks).toString("utf8")));
    req.on("error", fail);
  });
}

/** What the host's gateway would fetch for a request, from the fakes. */
async function gatewayAnswer(request: GatewayRequest, fakes: { overpass: string; geocoder?: string }): Promise<GatewayResponse> {
  if (request.service === "overpass") {
    const res = await fetch(`${fakes.overpass}/api/interpreter`, {
      method: "POST", headers: { "content-type": "application/x-www-form-urlencoded;charset=UTF-8" }, body: "data=" + encodeURIComponent(request.body ?? ""),
    });
    return { status: res.status, body: await res.text(), retryAfter: 0, host: "overpass-api.de" };
  }
  if (!fakes.geocoder) return { status: 0, body: "", retryAfter: 0, host: "", error: "network" };
  const params = new URLSearchParams(Object.entries(request.params ?? {}).sort());
  const res = await fetch(`${fakes.geocoder}/api/?${params}`);
  return { status: res.status, body: await res.text(), retryAfter: 0, host: "photon.komoot.io" };
}

export interface BenchServer {
  origin: string;
  close(): Promise<void>;
}

/**
 * Serves `dist` (the built interface) or, without it, a blank page that
 * loads `script`; POST /__gateway answers a gateway request with the reply
 * text the desktop host hands its bridge script, so the page reads the
 * answer as the desktop program does. Same origin, so the interface's
 * security policy lets the page reach it.
 */
export async function startBenchServer(o: { dist?: string; script?: string; overpass: string; geocoder?: string }): Promise<BenchServer> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    if (path === "/__gateway" && req.method === "POST") {
      bodyOf(req)
        .then((text) => gatewayAnswer(JSON.parse(text) as GatewayRequest, o))
        .then(
          (v) => res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({ ok: true, v })),
          (e: unknown) => res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({ ok: false, e: String(e) })),
        );
      return;
    }
    if (!o.dist) {
      if (path === "/") return void res.writeHead(200, { "content-type": TYPES[".html"] }).end('<!doctype html><meta charset="utf-8"><title>bench</title><script type="module" src="/page.js"></script>');
      if (path === "/page.js") return void res.writeHead(200, { "content-type": TYPES[".js"] }).end(o.script ?? "");
      return void res.writeHead(404).end();
    }
    const file = normalize(join(o.dist, path === "/" ? "index.html" : path));
    try {
      if (!file.startsWith(o.dist) || !statSync(file).isFile()) throw new Error("no file");
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" }).end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  return {
    origin: `http://127.0.0.1:${(server.address() as { port: number }).port}`,
    close: () =>
      new Promise((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

export function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

/** "median m (min a – max b, n runs)" for a list of milliseconds. */
export function spread(values: readonly number[], digits = 1): string {
  return `median ${median(values).toFixed(digits)} ms (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)}, ${values.length} runs)`;
}

/** The load average over the last minute, so a reader can tell a busy machine from a slow program. */
export function machineLoad(): string {
  return `load average ${loadavg()[0]!.toFixed(2)} on ${availableParallelism()} cores`;
}

/** The desktop host's answers as a page sees them: in the page as `__desktopHost`, and on the injected host when there is one. */
export interface DesktopHostInPage {
  OsmFetch(request: GatewayRequest): Promise<GatewayResponse>;
  SiteCheck(address: string): Promise<unknown>;
  /** [sent, answered] of every map request, in page time. */
  wire: Array<[number, number]>;
}

/**
 * Stands in for the desktop host in the page (an init script: it must not
 * use this module's scope). The host fetches on a thread of its own and hands
 * the page one reply text, which the bridge script parses; here a worker
 * fetches from /__gateway and hands the page the reply's bytes, so the
 * page's main thread does what it does in the desktop program: turn the
 * reply into a string and parse it. The website checker answers at once.
 */
export function installDesktopHost(): void {
  // A worker made from a blob resolves no relative address: the gateway's is given whole.
  const source = `onmessage = async (e) => {
    try {
      const res = await fetch(${JSON.stringify(location.origin + "/__gateway")}, { method: "POST", body: e.data.request });
      const buf = await res.arrayBuffer();
      postMessage({ id: e.data.id, buf }, [buf]);
    } catch (error) {
      postMessage({ id: e.data.id, error: String(error) });
    }
  };`;
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
  const waiting = new Map<number, (m: { buf?: ArrayBuffer; error?: string }) => void>();
  let next = 0;
  worker.onmessage = (e: MessageEvent<{ id: number; buf?: ArrayBuffer; error?: string }>) => {
    waiting.get(e.data.id)?.(e.data);
    waiting.delete(e.data.id);
  };
  const wire: Array<[number, number]> = [];
  const host = {
    wire,
    OsmFetch: (request: unknown) =>
      new Promise((ok, fail) => {
        const id = ++next;
        const sent = performance.now();
        waiting.set(id, (m) => {
          wire.push([sent, performance.now()]);
          if (!m.buf) return fail(m.error);
          const reply = JSON.parse(new TextDecoder().decode(m.buf)) as { ok: boolean; v: unknown; e: unknown };
          if (reply.ok) ok(reply.v);
          else fail(reply.e);
        });
        worker.postMessage({ id, request: JSON.stringify(request) });
      }),
    SiteCheck: async (a: string) => ({
      checkedAt: Date.now(), url: "http://" + a.replace(/^https?:\/\//, ""), finalUrl: "", ok: true, status: 200, https: false, certValid: false, responseMs: 1,
      bytes: 900, truncated: false, viewport: true, title: a, description: true, generator: "", copyrightYear: 2025, booking: [], social: [],
    }),
  };
  const w = window as unknown as { __desktopHost: typeof host; brindlemoor?: Record<string, unknown> };
  w.__desktopHost = host;
  if (w.brindlemoor) Object.assign(w.brindlemoor, { OsmFetch: host.OsmFetch, SiteCheck: host.SiteCheck });
}

type Profile = { nodes: Array<{ id: number; callFrame: { functionName: string; url: string; lineNumber: number }; children?: number[] }>; samples?: number[]; timeDeltas?: number[] };

/** Starts sampling the page's JavaScript every `intervalUs`; the returned stop gives the busiest functions, by self and by total time. */
export async function startProfile(cdp: CDPSession, intervalUs = 100): Promise<() => Promise<string>> {
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: intervalUs });
  await cdp.send("Profiler.start");
  return async () => {
    const { profile } = (await cdp.send("Profiler.stop")) as unknown as { profile: Profile };
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    const parent = new Map<number, number>();
    for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
    const keyOf = (id: number) => {
      const f = byId.get(id)!.callFrame;
      return `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    };
    const self = new Map<string, number>();
    const total = new Map<string, number>();
    let busy = 0;
    (profile.samples ?? []).forEach((id, i) => {
      const ms = (profile.timeDeltas?.[i] ?? 0) / 1000;
      const name = byId.get(id)?.callFrame.functionName;
      if (name === "(idle)" || name === "(program)") return;
      busy += ms;
      self.set(keyOf(id), (self.get(keyOf(id)) ?? 0) + ms);
      const seen = new Set<string>();
      for (let at: number | undefined = id; at !== undefined; at = parent.get(at)) {
        const key = keyOf(at);
        if (seen.has(key)) continue;
        seen.add(key);
        total.set(key, (total.get(key) ?? 0) + ms);
      }
    });
    const top = (m: Map<string, number>, n: number) =>
      [...m].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `  ${v.toFixed(0).padStart(6)} ms ${((100 * v) / busy).toFixed(1).padStart(5)}%  ${k}`).join("\n");
    // The longest stretches without an idle sample, and what ran in them: where a long task's time went.
    const stretches: Array<{ from: number; to: number; ms: number }> = [];
    let open: { from: number; to: number; ms: number } | null = null;
    (profile.samples ?? []).forEach((id, i) => {
      if (byId.get(id)?.callFrame.functionName === "(idle)") open = null;
      else {
        if (!open) stretches.push((open = { from: i, to: i, ms: 0 }));
        open.to = i;
        open.ms += (profile.timeDeltas?.[i] ?? 0) / 1000;
      }
    });
    const longest = stretches.sort((a, b) => b.ms - a.ms).slice(0, 3).map((run) => {
      const incl = new Map<string, number>();
      for (let i = run.from; i <= run.to; i++) {
        const seen = new Set<string>();
        for (let at: number | undefined = profile.samples![i]; at !== undefined; at = parent.get(at)) {
          const key = keyOf(at);
          if (seen.has(key)) continue;
          seen.add(key);
          incl.set(key, (incl.get(key) ?? 0) + (profile.timeDeltas?.[i] ?? 0) / 1000);
        }
      }
      return `busy stretch of ${run.ms.toFixed(0)} ms, by total time:\n` + [...incl].sort((a, b) => b[1] - a[1]).slice(0, 30).map(([k, v]) => `  ${v.toFixed(0).padStart(6)} ms  ${k}`).join("\n");
    });
    return [`profile: ${busy.toFixed(0)} ms of JavaScript and garbage collection sampled`, `by self time:\n${top(self, 25)}`, `by total time:\n${top(total, 30)}`, ...longest].join("\n");
  };
}
