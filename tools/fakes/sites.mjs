// A tiny farm of business websites on loopback, and a home-page check that
// stands in for the desktop host's website checker when the tests fake it.
// Paths: "/<anything>" is a small site; "/slow/…" answers after `slowMs`;
// "/down/…" drops the connection; "/missing/…" is a 404.

import { createServer } from "node:http";
import { listenOnLoopback } from "./loopback.mjs";

function page(path) {
  const name = decodeURIComponent(path.split("/").filter(Boolean).pop() ?? "home").replace(/-/g, " ");
  const modern = name.length % 2 === 0;
  return `<!doctype html><html><head><title>${name} — welcome</title>${modern ? '<meta name="viewport" content="width=device-width, initial-scale=1"><meta name="description" content="A local business">' : ""}<meta name="generator" content="${modern ? "SiteKit 5" : "PageMaker 2"}"></head><body><h1>${name}</h1><p>© ${modern ? 2025 : 2016} ${name}</p>${modern ? '<a href="https://www.instagram.com/x">Instagram</a> <a href="https://calendly.com/x">Book</a>' : ""}</body></html>`;
}

export async function startSiteFarm(options = {}) {
  const hits = [];
  const script = { slowMs: 2000, ...options };
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    hits.push(path);
    if (path.startsWith("/down/")) return req.socket.destroy();
    if (path.startsWith("/missing/")) return res.writeHead(404, { "Content-Type": "text/html" }).end("<h1>Not found</h1>");
    const reply = () => res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(page(path));
    if (path.startsWith("/slow/")) setTimeout(reply, script.slowMs);
    else reply();
  });
  const { url, close } = await listenOnLoopback(server, options.port);
  return {
    url,
    hits,
    script,
    close,
  };
}

/**
 * The facts of one home page, shaped like the host checker's answer. Only
 * for the fakes: it fetches whatever it is given, so it must only ever be
 * pointed at the farm.
 */
export async function checkSite(address, timeoutMs = 5000) {
  const started = Date.now();
  const url = /^https?:\/\//i.test(address) ? address : `https://${address}`;
  const facts = {
    checkedAt: started, url, finalUrl: "", ok: false, status: 0, https: url.startsWith("https:"), certValid: false,
    responseMs: 0, bytes: 0, truncated: false, viewport: false, title: "", description: false, generator: "",
    copyrightYear: 0, booking: [], social: [],
  };
  try {
    const res = await fetch(url, { signal: AbortSignal.timeout(timeoutMs), redirect: "follow" });
    const html = await res.text();
    const low = html.toLowerCase();
    Object.assign(facts, {
      finalUrl: res.url, status: res.status, ok: res.ok && (res.headers.get("content-type") ?? "").includes("html"),
      responseMs: Date.now() - started, bytes: Buffer.byteLength(html), viewport: low.includes('name="viewport"'),
      title: (/<title>([^<]*)<\/title>/i.exec(html)?.[1] ?? "").slice(0, 120), description: low.includes('name="description"'),
      generator: (/name="generator" content="([^"]*)"/i.exec(html)?.[1] ?? "").slice(0, 80),
      copyrightYear: Number(/©\s*(\d{4})/.exec(html)?.[1] ?? 0),
      booking: low.includes("calendly.com") ? ["Calendly"] : [], social: low.includes("instagram.com") ? ["instagram"] : [],
    });
    if (!res.ok) facts.error = "http";
  } catch (error) {
    facts.error = error?.name === "TimeoutError" ? "timeout" : "network";
    facts.responseMs = Date.now() - started;
  }
  return facts;
}
