// A received message's HTML made safe to show. Mail is written by strangers
// and shown inside the page that holds every bound method, so its HTML is
// never given to the app document: the browser's DOMParser reads it into a
// document that runs nothing and loads nothing, and this walk writes new
// markup from an allow-list (formatting, tables, lists, headings, quotes,
// links, images). Markup is written by us, escaped, never serialised from
// the parsed tree, so parser quirks (noscript, SVG and MathML styles,
// comments) can't turn text back into tags when the frame reads it again.
//
// Styles stay, because mail layouts live in them, minus everything that
// could load something or run: @import, url() other than data:, image-set,
// expression(), behaviours and bindings. Remote images are held unless the
// caller asks for them; the frame's own policy holds them too.

const TAGS = new Set([
  "a", "abbr", "address", "article", "aside", "b", "bdi", "bdo", "big", "blockquote", "br", "caption", "center", "cite", "code",
  "col", "colgroup", "dd", "del", "details", "dfn", "div", "dl", "dt", "em", "figcaption", "figure", "font", "footer",
  "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "i", "img", "ins", "kbd", "li", "main", "mark", "ol", "p", "pre",
  "q", "s", "samp", "section", "small", "span", "strike", "strong", "sub", "summary", "sup", "table", "tbody", "td",
  "tfoot", "th", "thead", "tr", "tt", "u", "ul", "var", "wbr",
]);

const VOID = new Set(["br", "col", "hr", "img", "wbr"]);

/** Dropped with everything inside: code, other documents, controls, media, and foreign markup. */
const DROPPED = new Set([
  "script", "noscript", "template", "title", "head", "meta", "link", "base", "style", "iframe", "frame", "frameset", "noframes",
  "object", "embed", "applet", "param", "audio", "video", "source", "track", "canvas", "map", "area", "form", "input",
  "button", "select", "option", "optgroup", "textarea", "datalist", "output", "progress", "meter", "dialog", "svg", "math",
  "portal", "xmp", "plaintext", "listing", "noembed", "slot",
]);

const ATTRIBUTES = new Set([
  "align", "alt", "bgcolor", "border", "cellpadding", "cellspacing", "class", "color", "colspan", "dir", "face", "height",
  "lang", "rowspan", "size", "span", "start", "style", "title", "type", "valign", "width", "reversed", "cite", "datetime", "open",
]);

const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);
const DATA_IMAGE = /^data:image\/(?:png|jpe?g|gif|webp|bmp|avif);base64,[a-z0-9+/=\s]*$/i;
const HTML_NS = "http://www.w3.org/1999/xhtml";
/** Deeper nesting is flattened to text: a walk must not run out of stack on a crafted message. */
const MAX_DEPTH = 200;

export interface SanitiseOptions {
  /** Keep remote (http/https) image addresses; otherwise they are held. */
  remoteImages: boolean;
}

export interface SanitisedMail {
  /** The body's inner markup. */
  body: string;
  /** The message's style sheets, cleaned, as one text. */
  css: string;
  /** Remote images left out (or kept, when asked for). */
  remoteImages: number;
}

const escapeText = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\u00a0/g, "&nbsp;");
const escapeAttr = (s: string) => s.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** An absolute address with one of the schemes a message may link to, else null. */
export function mailLink(value: string | null): string | null {
  if (value === null) return null;
  try {
    const url = new URL(value.trim());
    return LINK_SCHEMES.has(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

function remoteImage(value: string): string | null {
  try {
    const url = new URL(value.trim());
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

/** CSS escapes read as the characters they stand for, so "u\72l(" can't hide a url(. */
function unescapeCss(css: string): string {
  return css.replace(/\\(?:([0-9a-f]{1,6})\s?|([^\n0-9a-f]))/gi, (_, hex: string | undefined, ch: string | undefined) => {
    if (ch !== undefined) return ch;
    const code = parseInt(hex!, 16);
    return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : "\ufffd";
  });
}

const CSS_BANNED: readonly RegExp[] = [
  /@import[^;]*;?/gi,
  /@namespace[^;]*;?/gi,
  /(?:-webkit-)?image-set\s*\([^)]*\)/gi,
  /expression\s*\(/gi,
  /behaviou?r\s*:/gi,
  /-moz-binding\s*:/gi,
  /javascript\s*:/gi,
];

/** A style sheet or style attribute that can neither load nor run anything. */
export function cleanCss(css: string): string {
  const kept: string[] = [];
  let out = unescapeCss(css.replace(/\/\*[\s\S]*?(?:\*\/|$)/g, " ")).replace(/\u0001/g, "");
  out = out.replace(/url\s*\(\s*(["']?)([^)]*?)\1\s*\)/gi, (whole, _q: string, address: string) => {
    if (!/^data:image\/(?!svg)/i.test(address.trim())) return "none";
    kept.push(whole);
    return `\u0001${kept.length - 1}\u0001`;
  });
  for (const re of CSS_BANNED) out = out.replace(re, " ");
  // Anything url-like left (an unclosed url( runs to the end in a browser) is cut.
  out = out.replace(/url\s*\([\s\S]*$/i, "");
  out = out.replace(/\u0001(\d+)\u0001/g, (_, i: string) => kept[Number(i)]!);
  // Inside our <style> the text must never close it.
  return out.replace(/</g, "\\3c ").replace(/\u0000/g, "");
}

interface Walk {
  out: string[];
  css: string[];
  options: SanitiseOptions;
  remoteImages: number;
}

function attributes(el: Element, name: string, w: Walk): string {
  const kept: string[] = [];
  for (const attr of Array.from(el.attributes)) {
    const key = attr.name.toLowerCase();
    if (!ATTRIBUTES.has(key) || attr.namespaceURI) continue;
    const value = key === "style" ? cleanCss(attr.value) : attr.value;
    if (key === "type" && name !== "ol" && name !== "ul" && name !== "li") continue;
    kept.push(` ${key}="${escapeAttr(value)}"`);
  }
  if (name === "a") {
    const href = mailLink(el.getAttribute("href"));
    if (href) kept.push(` href="${escapeAttr(href)}" rel="noopener noreferrer"`);
  }
  if (name === "img") kept.push(imageSource(el, w));
  return kept.join("");
}

function imageSource(el: Element, w: Walk): string {
  const src = el.getAttribute("src") ?? "";
  if (DATA_IMAGE.test(src.trim())) return ` src="${escapeAttr(src.trim())}"`;
  const remote = remoteImage(src);
  if (!remote) return "";
  w.remoteImages++;
  return w.options.remoteImages ? ` src="${escapeAttr(remote)}"` : ` data-held-image=""`;
}

function walk(node: Node, depth: number, w: Walk): void {
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 3) {
      w.out.push(escapeText(child.nodeValue ?? ""));
      continue;
    }
    if (child.nodeType !== 1) continue;
    const el = child as Element;
    const name = el.localName.toLowerCase();
    if (el.namespaceURI !== HTML_NS) continue;
    if (name === "style") {
      w.css.push(cleanCss(el.textContent ?? ""));
      continue;
    }
    if (DROPPED.has(name)) continue;
    if (depth >= MAX_DEPTH) {
      w.out.push(escapeText(el.textContent ?? ""));
      continue;
    }
    if (!TAGS.has(name)) {
      // Unknown wrappers (Outlook's o:p, custom tags) give up their tag, not their words.
      walk(el, depth + 1, w);
      continue;
    }
    w.out.push(`<${name}${attributes(el, name, w)}>`);
    if (VOID.has(name)) continue;
    walk(el, depth + 1, w);
    w.out.push(`</${name}>`);
  }
}

export type ParseHtml = (html: string) => Document;

const browserParse: ParseHtml = (html) => new DOMParser().parseFromString(html, "text/html");

/** The message's HTML as markup made only of allowed elements, attributes and styles. */
export function sanitiseMailHtml(html: string, options: SanitiseOptions, parse: ParseHtml = browserParse): SanitisedMail {
  const doc = parse(typeof html === "string" ? html : "");
  const w: Walk = { out: [], css: [], options, remoteImages: 0 };
  for (const style of Array.from(doc.head?.querySelectorAll("style") ?? [])) w.css.push(cleanCss(style.textContent ?? ""));
  if (doc.body) walk(doc.body, 0, w);
  return { body: w.out.join(""), css: w.css.join("\n"), remoteImages: w.remoteImages };
}
