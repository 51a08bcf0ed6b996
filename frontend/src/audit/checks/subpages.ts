// Which other pages of a site an audit reads: from the home page's links,
// those on the same site that look like a contact or an about page, in a
// few languages. A contact page first (where the phone, address and form
// are), then an about page, then another contact page; two at most.

import { attributes } from "./page-source.ts";
import { domainOfHost } from "./domain.ts";

export type SubpageKind = "contact" | "team" | "about" | "legal";

export const CANDIDATES_KEPT = 5;
export const PAGES_READ = 2;
/** Link texts longer than this are sentences, not menu entries. */
export const LINK_TEXT_CHARS = 40;
/** How far after a link's start its text is looked for. */
const LINK_TEXT_WINDOW = 400;

const WORDS: ReadonlyArray<readonly [kind: SubpageKind, score: number, words: readonly string[]]> = [
  ["contact", 3, ["contact", "contact-us", "contactez-nous", "nous-joindre", "coordonnees", "kontakt", "contatti", "contacto", "contato",
    "get-in-touch", "find-us", "reach-us", "nous-contacter"]],
  ["team", 2, ["team", "our-team", "meet-the-team", "equipe", "notre-equipe", "staff", "unser-team", "das-team"]],
  ["about", 2, ["about", "about-us", "a-propos", "qui-sommes-nous", "notre-histoire", "our-story", "ueber-uns", "uber-uns", "chi-siamo",
    "quienes-somos", "sobre-nos", "sobre-nosotros"]],
  ["legal", 1, ["impressum", "mentions-legales", "legal-notice", "imprint"]],
];

const FILE_EXTENSION =
  /\.(?:pdf|jpe?g|png|gif|webp|svg|avif|bmp|ico|tiff?|zip|rar|7z|gz|tgz|tar|docx?|xlsx?|pptx?|odt|ods|rtf|csv|mp3|mp4|m4a|mov|avi|wmv|webm|ogg|wav|ics|vcf|xml|json|txt|css|js)$/i;
const PAGE_SUFFIX = /\.(?:html?|php|aspx?)$/i;

export interface Subpage {
  url: string;
  kind: SubpageKind;
  score: number;
}

/** Lower case, accents removed, anything else between words a single "-". */
export function slug(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "");
}

/** The kind of a slug holding one of the words as whole words; the best score wins. */
export function classify(slugText: string): { kind: SubpageKind; score: number } | null {
  const padded = `-${slugText}-`;
  for (const [kind, score, words] of WORDS) {
    if (words.some((w) => padded.includes(`-${w}-`))) return { kind, score };
  }
  return null;
}

function classifyPath(path: string): { kind: SubpageKind; score: number } | null {
  let best: { kind: SubpageKind; score: number } | null = null;
  for (const segment of path.split("/")) {
    let decoded = segment;
    try {
      decoded = decodeURIComponent(segment);
    } catch {
      // A broken escape is read as written.
    }
    const found = classify(slug(decoded.replace(PAGE_SUFFIX, "")));
    if (found && (!best || found.score > best.score)) best = found;
  }
  return best;
}

function linkText(html: string, from: number): string {
  const window = html.slice(from, from + LINK_TEXT_WINDOW);
  const close = window.search(/<\/a\s*>/i);
  const raw = (close < 0 ? window : window.slice(0, close)).replace(/<[^<>]*>?/g, " ");
  return raw.replace(/&nbsp;|&#160;/gi, " ").replace(/\s+/g, " ").trim();
}

function withoutComments(html: string): string {
  const pieces: string[] = [];
  let at = 0;
  for (let open = html.indexOf("<!--"); open >= 0; open = html.indexOf("<!--", at)) {
    pieces.push(html.slice(at, open));
    const close = html.indexOf("-->", open + 4);
    at = close < 0 ? html.length : close + 3;
  }
  pieces.push(html.slice(at));
  return pieces.join(" ");
}

/** The identity of a page: host without "www.", path without a trailing "/", and the query. */
function pageKey(url: URL): string {
  return `${domainOfHost(url.hostname)}${url.pathname.replace(/\/+$/, "")}${url.search}`;
}

function usable(href: string, base: URL, site: string): URL | null {
  if (!href || href.startsWith("#")) return null;
  let url: URL;
  try {
    url = new URL(href, base);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (url.username || url.password) return null;
  if (domainOfHost(url.hostname) !== site) return null;
  if (FILE_EXTENSION.test(url.pathname)) return null;
  return url;
}

/** The classified links of a home page, best first, at most CANDIDATES_KEPT. */
export function subpageCandidates(html: string, homeUrl: string): Subpage[] {
  let base: URL;
  try {
    base = new URL(homeUrl);
  } catch {
    return [];
  }
  const site = domainOfHost(base.hostname);
  const seen = new Set<string>([pageKey(base)]);
  const found: Array<Subpage & { order: number }> = [];
  const page = withoutComments(html);
  for (const m of page.matchAll(/<a(?![\w-])([^<>]*)>?/gi)) {
    const url = usable((attributes(m[1]!).get("href") ?? "").trim(), base, site);
    if (!url) continue;
    const key = pageKey(url);
    if (seen.has(key)) continue;
    seen.add(key);
    const text = linkText(page, m.index + m[0].length);
    const kind = classifyPath(url.pathname) ?? (text.length <= LINK_TEXT_CHARS ? classify(slug(text)) : null);
    if (kind) found.push({ url: url.href, ...kind, order: found.length });
  }
  found.sort((a, b) => b.score - a.score || a.order - b.order);
  return found.slice(0, CANDIDATES_KEPT).map(({ url, kind, score }) => ({ url, kind, score }));
}

/** The pages to read: the first contact page, then the first about page, then further contact pages. */
export function pagesToRead(candidates: readonly Subpage[]): Subpage[] {
  const contacts = candidates.filter((c) => c.kind === "contact");
  const about = candidates.find((c) => c.kind === "about");
  const order = [contacts[0], about, ...contacts.slice(1)].filter((c): c is Subpage => c !== undefined);
  return order.slice(0, PAGES_READ);
}
