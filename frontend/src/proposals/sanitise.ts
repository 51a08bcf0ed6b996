// A proposal's introduction is HTML that the user, the AI and restored
// archives fill, and it is shown in the program and in pages clients open.
// It is never handed to the page as markup: it is parsed by the browser's
// DOMParser (whose documents run no script and load nothing), walked, and
// rebuilt as Preact nodes from an allow-list. Paragraphs, line breaks, bold,
// italic, lists and links to web or mail addresses survive; every other
// element gives up its text and nothing else, and no attribute but a link's
// checked address is ever copied.

import { Fragment, h, type ComponentChild } from "preact";
import { renderMarkup } from "../export/render.ts";

const TAGS: Readonly<Record<string, string>> = {
  p: "p", br: "br", strong: "strong", b: "strong", em: "em", i: "em", ul: "ul", ol: "ol", li: "li", a: "a",
};

/** Elements whose content is code or a copy of other markup, not words. */
const DROPPED = new Set(["script", "style", "template", "noscript", "head", "title"]);

const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);

/** Deeper nesting than this is flattened to its text: no one writes it, and a walk must not run out of stack. */
const MAX_DEPTH = 40;

/** The address when it is an absolute http, https or mailto address, else null. */
export function linkHref(value: string | null): string | null {
  if (value === null) return null;
  const href = value.trim();
  try {
    const url = new URL(href);
    return LINK_SCHEMES.has(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

/** Rewrites the words of text nodes (the document fills the first-name field this way, as text). */
export type TextFilter = (text: string) => string;

function walk(node: Node, depth: number, fill: TextFilter, out: ComponentChild[]): void {
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 3) {
      out.push(fill(child.nodeValue ?? ""));
      continue;
    }
    if (child.nodeType !== 1) continue;
    const name = (child as Element).localName.toLowerCase();
    if (DROPPED.has(name)) continue;
    const kids: ComponentChild[] = [];
    if (depth >= MAX_DEPTH) {
      out.push(fill(child.textContent ?? ""));
      continue;
    }
    walk(child, depth + 1, fill, kids);
    const tag = (child as Element).namespaceURI === "http://www.w3.org/1999/xhtml" ? TAGS[name] : undefined;
    if (tag === "a") {
      const href = linkHref((child as Element).getAttribute("href"));
      out.push(href ? h("a", { href, rel: "noopener noreferrer" }, kids) : h(Fragment, null, kids));
    } else if (tag === "br") {
      out.push(h("br", null));
    } else if (tag) {
      out.push(h(tag, null, kids));
    } else {
      out.push(h(Fragment, null, kids));
    }
  }
}

type Parse = (html: string) => Node | null;

const HANDLER = /(<[A-Za-z][^>]*?[\s/"'])on([A-Za-z]+\s*=)/g;

/**
 * Renames event-handler attributes before parsing. The parsed document runs
 * nothing either way and the walk copies no attribute but a link's address;
 * this only keeps the page's security policy from reporting every handler
 * the parser meets.
 */
function withoutHandlers(html: string): string {
  let out = html;
  for (let i = 0; i < 20; i++) {
    const next = out.replace(HANDLER, "$1data-was-on$2");
    if (next === out) break;
    out = next;
  }
  return out;
}

function browserParse(html: string): Node | null {
  const Parser = (globalThis as { DOMParser?: typeof DOMParser }).DOMParser;
  return Parser ? new Parser().parseFromString(withoutHandlers(html), "text/html").body : null;
}

/** Without a browser (tests in Node) the text alone is kept. */
function textOnly(html: string): string {
  return html.replace(/<[^>]*>/g, " ").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, "&");
}

/** The introduction as Preact nodes, made only of allowed elements. */
export function safeNodes(html: string, fill: TextFilter = (s) => s, parse: Parse = browserParse): ComponentChild[] {
  const source = typeof html === "string" ? html : "";
  const root = parse(source);
  if (!root) return [fill(textOnly(source))];
  const out: ComponentChild[] = [];
  walk(root, 0, fill, out);
  return out;
}

/** The cleaned introduction as markup: what the editor stores and exports hold. */
export function sanitiseHtml(html: string, fill?: TextFilter, parse?: Parse): string {
  return renderMarkup(h(Fragment, null, safeNodes(html, fill, parse)));
}
