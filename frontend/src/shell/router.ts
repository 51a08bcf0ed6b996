import { EMBED_ALLOWED, ROUTES, type Route } from "./routes.ts";

export interface Location {
  path: string;
  /** The query text after "?", without it; "" when there is none. */
  query: string;
}

export interface Match {
  route: Route;
  params: Record<string, string>;
}

function safeDecode(text: string, decode: (s: string) => string): string {
  try {
    return decode(text);
  } catch {
    // A malformed escape is kept as typed rather than breaking navigation.
    return text;
  }
}

function segments(path: string): string[] {
  return path.split("/").filter((s) => s !== "");
}

export function matchPattern(pattern: string, path: string): Record<string, string> | null {
  if (pattern === "*") return {};
  const want = segments(pattern);
  const have = segments(path);
  if (want.length !== have.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < want.length; i++) {
    const w = want[i]!;
    const h = have[i]!;
    if (w.startsWith(":")) params[w.slice(1)] = safeDecode(h, decodeURIComponent);
    else if (w !== h) return null;
  }
  return params;
}

export function matchRoute(path: string, opts: { embed?: boolean } = {}): Match {
  for (const route of ROUTES) {
    if (route.pattern === "*" && opts.embed) break;
    const params = matchPattern(route.pattern, path);
    if (params) return { route, params };
  }
  // In the embedded preview anything unknown shows the home page.
  return { route: ROUTES[0]!, params: {} };
}

export function normalisePath(raw: string): string {
  let path = raw.trim();
  if (!path.startsWith("/")) path = "/" + path;
  if (path.length > 1 && path.endsWith("/")) path = path.slice(0, -1);
  return path === "/" ? "/dashboard" : path;
}

/** Reads the location from the text after "#". */
export function parseHash(hash: string): Location {
  const text = safeDecode(hash.startsWith("#") ? hash.slice(1) : hash, decodeURI);
  const cut = text.indexOf("?");
  const path = cut < 0 ? text : text.slice(0, cut);
  const query = cut < 0 ? "" : text.slice(cut + 1);
  return { path: normalisePath(path), query };
}

/** Maps the paths of earlier versions to their current pages. */
export function mapOldPath(loc: Location): Location {
  const q = new URLSearchParams(loc.query);
  let changed = false;
  const set = (key: string, value: string) => {
    if (q.get(key) !== value || q.getAll(key).length !== 1) {
      q.delete(key);
      q.set(key, value);
      changed = true;
    }
  };
  const addWhenAbsent = (key: string, value: string) => {
    if (!q.has(key)) {
      q.set(key, value);
      changed = true;
    }
  };
  let path = loc.path;
  switch (path) {
    case "/work": {
      const tab = q.get("tab");
      if (tab === "reports") path = "/builder";
      else if (tab === "scans") path = "/scans";
      else if (tab === "leads") path = "/pipeline";
      else {
        path = "/today";
        set("tab", tab === "activity" ? "activity" : "summary");
      }
      break;
    }
    case "/tasks":
      path = "/today";
      set("tab", "tasks");
      break;
    case "/opportunities":
      path = "/businesses";
      addWhenAbsent("view", "opportunities");
      break;
    case "/sequences":
      path = "/automations";
      addWhenAbsent("tab", "sequences");
      break;
    case "/reports":
      path = "/builder";
      addWhenAbsent("tab", "reports");
      break;
    case "/activity":
      path = "/today";
      set("tab", "activity");
      break;
    default:
      if (path === "/messages" || path.startsWith("/messages/")) path = "/mail" + path;
  }
  return { path, query: changed ? q.toString() : loc.query };
}

export function formatLocation(loc: Location): string {
  return loc.query ? `${loc.path}?${loc.query}` : loc.path;
}

/** The location the page shows for an address hash: normalised, old paths mapped. */
export function resolveHash(hash: string): Location {
  return mapOldPath(parseHash(hash));
}

export function embedAllows(path: string): boolean {
  if (path === "/scans/new" || path.startsWith("/scans/new/")) return false;
  return EMBED_ALLOWED.some((prefix) => path === prefix || path.startsWith(prefix + "/"));
}

export function queryParam(loc: Location, name: string): string | null {
  return new URLSearchParams(loc.query).get(name);
}
