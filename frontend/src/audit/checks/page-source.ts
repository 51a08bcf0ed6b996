// The parts of a page's source the technology table reads: the generator
// metas, the script addresses, whether a viewport meta exists, the kept
// headers and the cookie names. One pass over the page with indexOf and a
// small attribute reader, so a hostile page costs time in proportion to
// its length.

import type { SiteSource } from "../../bridge/contract.ts";

export interface SourceInput {
  html: string;
  /** Header names in lower case, with their values. */
  headers: ReadonlyArray<readonly [string, string]>;
  cookies: readonly string[];
  css: readonly string[];
  https: boolean;
}

export interface PageTags {
  generators: string[];
  scripts: string[];
  viewportMeta: boolean;
}

const ATTRIBUTE = /([^\s"'=<>/]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

/** The attributes of one tag's text (from its name to its ">"), names in lower case; the first of a name wins. */
export function attributes(tag: string): Map<string, string> {
  const attrs = new Map<string, string>();
  for (const m of tag.matchAll(ATTRIBUTE)) {
    const name = m[1]!.toLowerCase();
    if (!attrs.has(name)) attrs.set(name, m[2] ?? m[3] ?? m[4] ?? "");
  }
  return attrs;
}

const TAGS = new Map<string, RegExp>();

/** Calls `each` with the attributes of every opening tag of this name; a tag runs to its ">" or the next "<". */
export function eachTag(html: string, name: string, each: (attrs: Map<string, string>) => void): void {
  let pattern = TAGS.get(name);
  if (!pattern) {
    pattern = new RegExp(`<${name}(?![\\w-])([^<>]*)`, "gi");
    TAGS.set(name, pattern);
  }
  for (const m of html.matchAll(pattern)) each(attributes(m[1]!));
}

export function pageTags(html: string): PageTags {
  const tags: PageTags = { generators: [], scripts: [], viewportMeta: false };
  eachTag(html, "meta", (a) => {
    const key = (a.get("name") ?? a.get("property") ?? "").trim().toLowerCase();
    if (key === "viewport") tags.viewportMeta = true;
    const content = a.get("content")?.trim();
    if (key === "generator" && content) tags.generators.push(content);
  });
  eachTag(html, "script", (a) => {
    const src = a.get("src")?.trim();
    if (src) tags.scripts.push(src);
  });
  return tags;
}

function strings(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : [];
}

/** The kept headers, whether they came as an object or as name and value pairs. */
function headerPairs(v: unknown): Array<[string, string]> {
  if (Array.isArray(v)) {
    return v.flatMap((p) => (Array.isArray(p) && typeof p[0] === "string" && typeof p[1] === "string" ? [[p[0].toLowerCase(), p[1]] as [string, string]] : []));
  }
  if (v && typeof v === "object") {
    return Object.entries(v).flatMap(([k, value]) => (typeof value === "string" ? [[k.toLowerCase(), value] as [string, string]] : []));
  }
  return [];
}

/** The host's record, read field by field: it came from a website through another program. */
export function sourceInput(source: SiteSource | { readonly [K in keyof SiteSource]?: unknown }): SourceInput {
  return {
    html: typeof source.html === "string" ? source.html : "",
    headers: headerPairs(source.headers),
    cookies: strings(source.cookies),
    css: strings(source.css),
    https: source.https === true,
  };
}
