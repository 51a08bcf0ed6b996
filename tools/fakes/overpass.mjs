// A stand-in for an Overpass API server (the OpenStreetMap query service) on
// loopback. /api/interpreter takes the query form-encoded in a POST body or in
// a GET parameter, evaluates the small part of Overpass QL the program sends
// against a list of elements and answers in the real JSON shape; /api/status
// answers like the real status page. Tests steer failures through `script`.

import { createServer } from "node:http";
import { listenOnLoopback } from "./loopback.mjs";

export const REMARK_TIMEOUT = 'runtime error: Query timed out in "query" at line 3 after 26 seconds.';
export const REMARK_MEMORY = 'runtime error: Query ran out of memory in "query" at line 3. It would need at least 0 MB of RAM to continue.';
export const REMARK_RATE_LIMITED =
  "runtime error: open64: 0 Success /osm3s_osm_base Dispatcher_Client::request_read_and_idx::rate_limited. Please check /api/status for the quota of your IP address.";
export const REMARK_BUSY =
  "runtime error: open64: 0 Success /osm3s_osm_base Dispatcher_Client::request_read_and_idx::timeout. The server is probably too busy to handle your request.";

const GENERATOR = "Overpass API 0.7.62 (fake)";
const TIMESTAMP_OSM_BASE = "2026-12-15T09:00:00Z";
const CURRENT_TIME = "2026-12-15T10:00:00Z";
const COPYRIGHT = "The data included in this document is from www.openstreetmap.org. The data is made available under ODbL.";
const MAX_BODY_BYTES = 256 * 1024;
/** Past this a sender is cut off instead of drained, so a runaway upload cannot keep the fake busy. */
const DRAIN_LIMIT_BYTES = 64 * 1024 * 1024;
/** Just over the program's 16 MiB answer limit, so a reader that stops at the limit is the one tested. */
const HUGE_BYTES = 16 * 1024 * 1024 + 512 * 1024;
const EARTH_RADIUS_M = 6_371_000;
const HTML = "text/html; charset=utf-8";
// The public servers allow any origin but expose no extra headers, so a page cannot read Retry-After.
const CORS = { "Access-Control-Allow-Origin": "*" };

/** The default script: no elements, no delay, no failures, a healthy status page. */
export function defaultScript() {
  return {
    /** @type {import("./overpass.mjs").OsmElement[]} */
    elements: [],
    /** Milliseconds before every answer, the status page's too. */
    latencyMs: 0,
    /** Answers used instead of the next interpreter calls, in order. */
    failures: [],
    /** The status page drops the connection. */
    statusFails: false,
    /** The status page never answers. */
    statusHangs: false,
  };
}

// ---------------------------------------------------------------- the query

/** A refusal the real server words as "line N: parse error: …" and answers with 400. */
class QueryError extends Error {}

const PUNCTUATION = "[]();:,=~!";
const NUMBER = /^[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/;
const WORD = /^[A-Za-z_][A-Za-z0-9_]*/;

function tokenize(text) {
  const tokens = [];
  let i = 0;
  let line = 1;
  const fail = (what) => {
    throw new QueryError(`line ${line}: parse error: ${what}`);
  };
  while (i < text.length) {
    const c = text[i];
    if (c === "\n") {
      line++;
      i++;
    } else if (/\s/.test(c)) {
      i++;
    } else if (text.startsWith("//", i)) {
      while (i < text.length && text[i] !== "\n") i++;
    } else if (text.startsWith("/*", i)) {
      const end = text.indexOf("*/", i + 2);
      if (end < 0) fail("unterminated comment");
      line += (text.slice(i, end).match(/\n/g) ?? []).length;
      i = end + 2;
    } else if (c === '"' || c === "'") {
      const start = line;
      let value = "";
      i++;
      for (;;) {
        if (i >= text.length) {
          line = start;
          fail("unterminated string");
        }
        const d = text[i];
        if (d === c) break;
        if (d === "\n") line++;
        if (d === "\\" && i + 1 < text.length) {
          const e = text[i + 1];
          // Only the quote and the backslash lose their backslash; a regex keeps "\." and the like.
          value += e === '"' || e === "'" || e === "\\" ? e : d + e;
          i += 2;
        } else {
          value += d;
          i++;
        }
      }
      i++;
      tokens.push({ kind: "string", text: value, line: start });
    } else if (PUNCTUATION.includes(c)) {
      tokens.push({ kind: "punct", text: c, line });
      i++;
    } else {
      const rest = text.slice(i, i + 64);
      const m = NUMBER.exec(rest) ?? WORD.exec(rest);
      if (!m) fail(`unexpected character '${c}'`);
      tokens.push({ kind: NUMBER.test(m[0]) ? "number" : "word", text: m[0], line });
      i += m[0].length;
    }
  }
  return { tokens, lastLine: line };
}

const TYPES = {
  node: ["node"],
  way: ["way"],
  relation: ["relation"],
  rel: ["relation"],
  nwr: ["node", "way", "relation"],
};
const OUT_WORDS = new Set(["body", "tags", "center", "qt"]);

function compileRegex(source, flags, line) {
  for (const unicode of ["u", ""]) {
    try {
      return new RegExp(source, unicode + flags);
    } catch {
      // The real server's regexes are POSIX; one that is not valid JavaScript in unicode mode may be without it.
    }
  }
  throw new QueryError(`line ${line}: static error: Invalid regular expression: "${source}"`);
}

/** Parses the query into { settings, statements } or throws a QueryError. */
function parse(text) {
  if (!text.trim()) throw new QueryError("encoding error: Your input contains only whitespace.");
  const { tokens, lastLine } = tokenize(text);
  let pos = 0;
  const peek = () => tokens[pos];
  const isPunct = (p, t = peek()) => t?.kind === "punct" && t.text === p;
  const fail = (expected) => {
    const t = peek();
    throw new QueryError(`line ${t?.line ?? lastLine}: parse error: ${expected} expected - ${t ? `'${t.text}'` : "end of input"} found.`);
  };
  const accept = (p) => (isPunct(p) ? (pos++, true) : false);
  const expect = (p) => accept(p) || fail(`'${p}'`);
  const take = (kind, what) => (peek()?.kind === kind ? tokens[pos++] : fail(what));
  const number = (what) => Number(take("number", what).text);
  const staticError = (line, what) => {
    throw new QueryError(`line ${line}: static error: ${what}`);
  };

  function settings() {
    const found = { out: "xml", timeout: 180 };
    let any = false;
    while (isPunct("[")) {
      any = true;
      pos++;
      const name = take("word", "setting name");
      expect(":");
      const value = peek()?.kind === "word" || peek()?.kind === "number" ? tokens[pos++] : fail("setting value");
      expect("]");
      if (name.text === "out") found.out = value.text;
      else if (name.text === "timeout" || name.text === "maxsize") {
        if (value.kind !== "number" || !/^\d+$/.test(value.text) || Number(value.text) <= 0) staticError(value.line, `"${name.text}" must be a positive integer.`);
        found[name.text] = Number(value.text);
      } else staticError(name.line, `Unknown setting "${name.text}".`);
    }
    if (any) expect(";");
    if (found.out !== "json") throw new QueryError(`line 1: parse error: this server answers only queries that start with [out:json], not [out:${found.out}].`);
    return found;
  }

  function tagFilter() {
    const line = peek()?.line ?? lastLine;
    const flags = () => (accept(",") ? (take("word", "'i'").text === "i" ? "i" : fail("'i'")) : "");
    if (accept("~")) {
      const key = take("string", "key regex").text;
      expect("~");
      const value = take("string", "value regex").text;
      const f = flags();
      expect("]");
      return { kind: "keyRegex", key: compileRegex(key, f, line), value: compileRegex(value, f, line) };
    }
    const key = take("string", "key").text;
    if (accept("]")) return { kind: "has", key };
    if (accept("=")) {
      const value = take("string", "value").text;
      expect("]");
      return { kind: "equals", key, value };
    }
    if (accept("~")) {
      const value = take("string", "value regex").text;
      const f = flags();
      expect("]");
      return { kind: "regex", key, value: compileRegex(value, f, line) };
    }
    return fail("'=', '~' or ']'");
  }

  function around() {
    expect("(");
    const word = take("word", "'around'");
    if (word.text !== "around") staticError(word.line, `Unknown filter "${word.text}".`);
    expect(":");
    const radius = number("radius");
    expect(",");
    const lat = number("latitude");
    expect(",");
    const lon = number("longitude");
    expect(")");
    if (!(radius >= 0)) staticError(word.line, 'For the attribute "radius" of the element "around" the only allowed values are nonnegative floats.');
    if (!(lat >= -90 && lat <= 90)) staticError(word.line, 'For the attribute "lat" of the element "around" the only allowed values are floats between -90.0 and 90.0.');
    if (!(lon >= -180 && lon <= 180)) staticError(word.line, 'For the attribute "lon" of the element "around" the only allowed values are floats between -180.0 and 180.0.');
    return { kind: "around", radius, lat, lon };
  }

  function query() {
    const types = TYPES[tokens[pos++].text];
    const conditions = [];
    for (;;) {
      if (accept("[")) conditions.push(tagFilter());
      else if (isPunct("(")) conditions.push(around());
      else break;
    }
    expect(";");
    return { kind: "query", types, conditions };
  }

  function out() {
    pos++;
    const found = { kind: "out", verbosity: "body", center: false, limit: Infinity };
    for (let t = peek(); t && !isPunct(";"); t = peek()) {
      if (t.kind === "number" && /^\d+$/.test(t.text)) found.limit = Number(t.text);
      else if (t.kind === "word" && OUT_WORDS.has(t.text)) {
        if (t.text === "center") found.center = true;
        else if (t.text !== "qt") found.verbosity = t.text;
      } else fail("'body', 'tags', 'center', 'qt' or a limit");
      pos++;
    }
    expect(";");
    return found;
  }

  function statement(inUnion) {
    const t = peek();
    if (isPunct("(")) {
      pos++;
      const members = [];
      while (peek() && !isPunct(")")) members.push(statement(true));
      expect(")");
      expect(";");
      return { kind: "union", members };
    }
    if (t?.kind === "word" && Object.hasOwn(TYPES, t.text)) return query();
    if (t?.kind === "word" && t.text === "out" && !inUnion) return out();
    return fail(inUnion ? "a query statement" : "a statement");
  }

  const found = settings();
  const statements = [];
  while (peek()) statements.push(statement(false));
  return { settings: found, statements };
}

// ---------------------------------------------------------- the evaluation

const TYPE_ORDER = { node: 0, way: 1, relation: 2 };

function isTagMap(t) {
  return t !== null && typeof t === "object" && !Array.isArray(t);
}

/** The tags a filter sees: the fixture's stand-in when it sends broken tags on purpose. */
function tagsOf(element) {
  const tags = isTagMap(element.match?.tags) ? element.match.tags : element.tags;
  if (!isTagMap(tags)) return [];
  return Object.entries(tags).filter(([, v]) => typeof v === "string");
}

/** Where `around` measures from: a node's position, a way's or relation's centre. */
function pointOf(element) {
  const m = element.match;
  const source = typeof m?.lat === "number" && typeof m?.lon === "number" ? m : element.type === "node" ? element : element.center;
  const lat = source?.lat;
  const lon = source?.lon;
  return typeof lat === "number" && typeof lon === "number" && Number.isFinite(lat) && Number.isFinite(lon) ? { lat, lon } : null;
}

function distanceMetres(a, b) {
  const rad = Math.PI / 180;
  const dLat = (b.lat - a.lat) * rad;
  const dLon = (b.lon - a.lon) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)));
}

function meets(condition, element) {
  if (condition.kind === "around") {
    const point = pointOf(element);
    return point !== null && distanceMetres(point, condition) <= condition.radius;
  }
  const tags = tagsOf(element);
  switch (condition.kind) {
    case "has":
      return tags.some(([k]) => k === condition.key);
    case "equals":
      return tags.some(([k, v]) => k === condition.key && v === condition.value);
    case "regex":
      return tags.some(([k, v]) => k === condition.key && condition.value.test(v));
    case "keyRegex":
      return tags.some(([k, v]) => condition.key.test(k) && condition.value.test(v));
    default:
      return false;
  }
}

function select(statement, elements) {
  if (statement.kind === "union") return statement.members.flatMap((m) => select(m, elements));
  return elements.filter((e) => e && statement.types.includes(e.type) && statement.conditions.every((c) => meets(c, e)));
}

/** Without repeats, nodes then ways then relations, each by id. */
function ordered(set) {
  const seen = new Map();
  for (const e of set) seen.set(`${e.type}/${e.id}`, e);
  return [...seen.values()].sort((a, b) => TYPE_ORDER[a.type] - TYPE_ORDER[b.type] || Number(a.id) - Number(b.id));
}

/** An element as the real server prints it; fields the fixture broke on purpose are printed as they are. */
function printed(element, out) {
  const p = { type: element.type, id: element.id };
  if (element.type === "node") {
    if (out.verbosity === "body" || out.center) {
      if (element.lat !== undefined) p.lat = element.lat;
      if (element.lon !== undefined) p.lon = element.lon;
    }
  } else {
    if (out.center && element.center !== undefined) p.center = element.center;
    if (out.verbosity === "body") {
      if (element.type === "way") p.nodes = Array.isArray(element.nodes) ? element.nodes : [];
      else p.members = Array.isArray(element.members) ? element.members : [];
    }
  }
  if (element.tags === null) p.tags = null;
  else if (isTagMap(element.tags) && Object.keys(element.tags).length > 0) p.tags = element.tags;
  return p;
}

function evaluate(program, elements) {
  let current = [];
  const result = [];
  for (const statement of program.statements) {
    if (statement.kind === "out") result.push(...ordered(current).slice(0, statement.limit).map((e) => printed(e, statement)));
    else current = select(statement, elements);
  }
  return result;
}

// ------------------------------------------------------------- the answers

function header() {
  return `{\n  "version": 0.6,\n  "generator": ${JSON.stringify(GENERATOR)},\n  "osm3s": {\n    "timestamp_osm_base": "${TIMESTAMP_OSM_BASE}",\n    "copyright": ${JSON.stringify(COPYRIGHT)}\n  },\n  "elements": [\n\n`;
}

function jsonAnswer(elements, remark) {
  const body = elements.map((e) => JSON.stringify(e, null, 2)).join(",\n");
  return `${header()}${body}\n\n  ]${remark === undefined ? "" : `,\n  "remark": ${JSON.stringify(remark)}`}\n}\n`;
}

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
}

/** The real server's error page: a paragraph per error after the licence line. */
function errorPage(message) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"
    "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en" lang="en">
<head>
  <meta http-equiv="content-type" content="text/html; charset=utf-8" lang="en"/>
  <title>OSM3S Response</title>
</head>
<body>

<p>The data included in this document is from www.openstreetmap.org. The data is made available under ODbL.</p>
<p><strong style="color:#FF0000">Error</strong>: ${escapeHtml(message)} </p>

</body>
</html>
`;
}

/** What a front web server says for a status when the query server behind it gives none. */
function proxyPage(status, title, text) {
  return `<!DOCTYPE HTML PUBLIC "-//IETF//DTD HTML 2.0//EN">\n<html><head>\n<title>${status} ${title}</title>\n</head><body>\n<h1>${title}</h1>\n<p>${text}</p>\n</body></html>\n`;
}

function defaultFailureBody(status) {
  switch (status) {
    case 400:
      return errorPage("line 1: parse error: Unknown type \"query\"");
    case 429:
      return errorPage(REMARK_RATE_LIMITED);
    case 500:
      return proxyPage(500, "Internal Server Error", "The server encountered an internal error or\nmisconfiguration and was unable to complete\nyour request.");
    case 503:
      return proxyPage(503, "Service Unavailable", "The server is temporarily unable to service your\nrequest due to maintenance downtime or capacity\nproblems. Please try again later.");
    case 504:
      return proxyPage(504, "Gateway Timeout", "The gateway did not receive a timely response\nfrom the upstream server or application.");
    default:
      return proxyPage(status, "Error", "The server could not answer.");
  }
}

/** Plenty of plausible nodes, written as the reader takes them, so the whole answer is never held at once. */
async function streamHuge(res) {
  res.writeHead(200, { ...CORS, "Content-Type": "application/json" });
  const gone = new Promise((ok) => res.once("close", ok));
  const write = async (text) => {
    if (res.destroyed) return false;
    if (!res.write(text)) await Promise.race([new Promise((ok) => res.once("drain", ok)), gone]);
    return !res.destroyed;
  };
  let sent = 0;
  let id = 9_000_000_001;
  const filler = "x".repeat(200);
  if (!(await write(header()))) return;
  while (sent < HUGE_BYTES) {
    const chunk = [];
    for (let i = 0; i < 200; i++, id++) {
      const lat = (50.8 + (id % 1000) / 100000).toFixed(7);
      const lon = (-1.09 - (id % 777) / 100000).toFixed(7);
      chunk.push(`${sent === 0 && i === 0 ? "" : ",\n"}{\n  "type": "node",\n  "id": ${id},\n  "lat": ${lat},\n  "lon": ${lon},\n  "tags": {\n    "amenity": "cafe",\n    "name": "Filler Cafe ${id}",\n    "note": "${filler}"\n  }\n}`);
    }
    const text = chunk.join("");
    sent += Buffer.byteLength(text);
    if (!(await write(text))) return;
  }
  res.end("\n\n  ]\n}\n");
}

function ipv4Number(address) {
  const m = /(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(address ?? "");
  return m ? m.slice(1).reduce((n, part) => n * 256 + Number(part), 0) : 0;
}

function statusText(address) {
  return `Connected as: ${ipv4Number(address)}\nCurrent time: ${CURRENT_TIME}\nAnnounced endpoint: none\nRate limit: 2\n2 slots available now.\nCurrently running queries (pid, space limit, time limit, start time):\n`;
}

// --------------------------------------------------------------- the server

/** The query of a form-encoded body, or the body itself: the real server takes either. Never throws. */
function queryOfBody(raw) {
  if (/^data=|&data=/.test(raw)) return new URLSearchParams(raw).get("data") ?? "";
  return raw;
}

/** Reads a POST body up to the limit; a bigger one is drained (or cut off) and reported as too large. */
function readBody(req, done) {
  const chunks = [];
  let size = 0;
  req.on("data", (chunk) => {
    size += chunk.length;
    if (size <= MAX_BODY_BYTES) chunks.push(chunk);
    else if (size > DRAIN_LIMIT_BYTES) req.socket.destroy();
  });
  req.on("end", () => done(size > MAX_BODY_BYTES ? null : Buffer.concat(chunks).toString("utf8")));
}

/**
 * Starts the fake on 127.0.0.1. `url` is the base; the interpreter is
 * `${url}/api/interpreter` and the status page `${url}/api/status`.
 */
export async function startOverpass(options = {}) {
  const { port, ...rest } = options;
  const script = { ...defaultScript(), ...rest };
  const calls = [];
  const timers = new Set();
  const later = (ms, fn) => {
    if (!(ms > 0)) return fn();
    const t = setTimeout(() => {
      timers.delete(t);
      fn();
    }, ms);
    timers.add(t);
  };
  const send = (res, status, type, body, headers = {}) => {
    if (res.destroyed) return;
    res.writeHead(status, { ...CORS, "Content-Type": type, ...headers }).end(body);
  };

  function answerQuery(query) {
    let program;
    try {
      program = parse(query);
    } catch (error) {
      if (error instanceof QueryError) return { status: 400, type: HTML, body: errorPage(error.message) };
      throw error;
    }
    return { status: 200, type: "application/json", body: jsonAnswer(evaluate(program, Array.isArray(script.elements) ? script.elements : [])) };
  }

  function answerFailure(req, res, failure, query) {
    const headers = failure.retryAfter !== undefined ? { "Retry-After": String(failure.retryAfter) } : {};
    if (failure.drop) return req.socket.destroy();
    if (failure.huge) return void streamHuge(res).catch(() => res.destroy());
    if (failure.remark !== undefined) return send(res, 200, "application/json", jsonAnswer([], failure.remark), headers);
    if (failure.status !== undefined) return send(res, failure.status, HTML, failure.body ?? defaultFailureBody(failure.status), headers);
    const real = answerQuery(query);
    if (failure.malformed) return send(res, 200, "application/json", real.body.slice(0, Math.floor(real.body.length / 2)));
    if (failure.stallMs !== undefined) {
      const half = Math.floor(real.body.length / 2);
      res.writeHead(real.status, { ...CORS, "Content-Type": real.type });
      res.write(real.body.slice(0, half));
      return later(failure.stallMs, () => !res.destroyed && res.end(real.body.slice(half)));
    }
    return send(res, real.status, real.type, real.body, headers);
  }

  function interpreter(req, res, url) {
    if (req.method !== "GET" && req.method !== "POST") return send(res, 405, "text/plain", "Method Not Allowed\n", { Allow: "GET, POST" });
    const call = (query) => {
      const entry = { at: Date.now(), method: req.method, query: query ?? "", contentType: req.headers["content-type"] ?? "", userAgent: req.headers["user-agent"] ?? "" };
      calls.push(entry);
      if (query === null) return send(res, 413, HTML, proxyPage(413, "Request Entity Too Large", "The requested resource does not allow request data with POST requests, or the amount of data provided in the request exceeds the capacity limit."));
      // The failure is taken when the call arrives, so a slow answer never takes one meant for a later call.
      const failure = Array.isArray(script.failures) && script.failures.length ? script.failures.shift() : null;
      later(script.latencyMs, () => {
        try {
          if (failure) return answerFailure(req, res, failure, query);
          const a = answerQuery(query);
          send(res, a.status, a.type, a.body);
        } catch (error) {
          send(res, 500, HTML, errorPage(`runtime error: the fake failed: ${error?.message ?? error}`));
        }
      });
    };
    if (req.method === "GET") {
      req.resume();
      return call(url.searchParams.get("data") ?? "");
    }
    readBody(req, (raw) => call(raw === null ? null : queryOfBody(raw)));
  }

  function status(req, res) {
    later(script.latencyMs, () => {
      if (script.statusFails) return req.socket.destroy();
      if (script.statusHangs) return; // close() ends the connection
      send(res, 200, "text/plain; charset=utf-8", statusText(req.socket.remoteAddress));
    });
  }

  const server = createServer((req, res) => {
    req.on("error", () => {});
    res.on("error", () => {});
    let url;
    try {
      url = new URL(req.url ?? "/", "http://127.0.0.1");
    } catch {
      return send(res, 400, "text/plain", "Bad Request\n");
    }
    if (url.pathname === "/api/interpreter") return interpreter(req, res, url);
    if (url.pathname === "/api/status") return status(req, res);
    send(res, 404, "text/plain", "Not Found\n");
  });
  const { url, close } = await listenOnLoopback(server, port);
  return {
    url,
    script,
    calls,
    close: () => {
      for (const t of timers) clearTimeout(t);
      timers.clear();
      return close();
    },
  };
}
