// A tiny farm of business websites on loopback, and a home-page check that
// stands in for the desktop host's website checker when the tests fake it.
// Paths: the fixture town's websites ("/<slug>", see osm-town.mjs) are the
// mix of a real high street, named in TOWN_SITES; any other "/<name>" is a
// small site, modern or old by its name; "/slow/…" answers after `slowMs`;
// "/down/…" drops the connection; "/missing/…" is a 404.

import { createServer } from "node:http";
import { listenOnLoopback } from "./loopback.mjs";

/**
 * What the town's websites are, by the slug of the business's name: a
 * modern site that takes bookings, an old one without a mobile viewport, one
 * nobody has touched for years, a slow one and one whose page is gone. The
 * farm speaks plain http only, so none of them has HTTPS. Websites not named
 * here are modern or old by their name.
 */
export const TOWN_SITES = Object.freeze({
  "harbour-dental-practice": "modern",
  "mill-lane-dental-studio": "missing",
  "bean-counter-quayside": "old",
  "crumbs-bakery": "stale",
  "trattoria-bellavista": "slow",
  "tidewater-spa": "modern",
  "pipeline-plumbing": "old",
  "marlow-and-finch-solicitors": "stale",
  "harbourside-homes": "slow",
  "elm-grove-surgery": "missing",
  "the-admiral-hotel": "modern",
  "seagull-guest-house": "old",
});

const OLD_YEAR = 2012;
const STALE_YEARS = 6;

function nameOf(path) {
  return decodeURIComponent(path.split("/").filter(Boolean).pop() ?? "home").replace(/-/g, " ");
}

const titled = (name) => name.replace(/(^|\s)\S/g, (c) => c.toUpperCase());

function kindOf(path) {
  const slug = path.split("/").filter(Boolean).pop() ?? "";
  if (Object.hasOwn(TOWN_SITES, slug) && path === `/${slug}`) return TOWN_SITES[slug];
  return nameOf(path).length % 2 === 0 ? "modern" : "old";
}

function page(path, kind) {
  const name = titled(nameOf(path));
  const year = new Date().getFullYear();
  const viewport = '<meta name="viewport" content="width=device-width, initial-scale=1">';
  const description = `<meta name="description" content="${name}: a local business in Portmouth">`;
  const head = (extra, generator) => `<!doctype html><html><head><meta charset="utf-8"><title>${name} — welcome</title>${extra}<meta name="generator" content="${generator}"></head>`;
  switch (kind) {
    case "old":
      return `${head("", "Microsoft FrontPage 4.0")}<body bgcolor="#ffffcc"><table width="800"><tr><td><h1>${name}</h1><p>Welcome to our web site! Call us for prices.</p><p>© ${OLD_YEAR} ${name}</p></td></tr></table></body></html>`;
    case "stale":
      return `${head(viewport + description, "WordPress 4.9.8")}<body><header><h1>${name}</h1></header><main><p>Our new website is here! News: we are open over the holidays.</p><a href="${path}/contact">Contact us</a></main><footer><p>© ${year - STALE_YEARS} ${name}</p></footer></body></html>`;
    default:
      return `${head(viewport + description, "WordPress 6.7")}<body><header><h1>${name}</h1><nav><a href="https://calendly.com/x">Book an appointment</a></nav></header><main><p>Open six days a week.</p></main><footer><a href="https://www.instagram.com/x">Instagram</a><p>© ${year} ${name}</p></footer></body></html>`;
  }
}

const NOT_FOUND = "<!doctype html><html><head><title>404 Not Found</title></head><body><h1>Not found</h1><p>The page you asked for is not on this server.</p></body></html>";

export async function startSiteFarm(options = {}) {
  const hits = [];
  const script = { slowMs: 3500, ...options };
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    hits.push(path);
    if (path.startsWith("/down/")) return req.socket.destroy();
    const kind = path.startsWith("/missing/") ? "missing" : path.startsWith("/slow/") ? "slow" : kindOf(path);
    if (kind === "missing") return res.writeHead(404, { "Content-Type": "text/html; charset=utf-8" }).end(NOT_FOUND);
    const reply = () => res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(page(path, kind));
    if (kind === "slow") setTimeout(reply, script.slowMs);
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
