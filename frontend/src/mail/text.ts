// The plain-text part of an outgoing message, made from its HTML when the
// composer's own text no longer matches it (the footer was added). Mail
// programs that show only text, and spam filters that compare the two
// parts, see the same words the HTML shows: hidden blocks and invisible
// characters are dropped so nothing reads differently in the two.
// Linear passes only: the HTML is the user's, but may hold pasted mail.

const DROPPED_ELEMENTS = /<(head|style|script|title)\b[^<>]*>/gi;
const HIDDEN_OPEN = /<(div|span|p)\b([^<>]*)>/gi;
const HIDDEN_STYLE = /\bstyle\s*=\s*(["'])[^"']*\bdisplay\s*:\s*none\b[^"']*\1/i;
/** Soft hyphen, zero-width characters, byte-order mark and the combining grapheme joiner. */
const INVISIBLE = /[\u00ad\u200b-\u200f\u2060\ufeff\u034f]/g;

const REFERENCES: Readonly<Record<string, string>> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " ", "#39": "'" };

function withoutComments(html: string): string {
  let out = "";
  let at = 0;
  for (;;) {
    const open = html.indexOf("<!--", at);
    if (open < 0) return out + html.slice(at);
    out += html.slice(at, open);
    const close = html.indexOf("-->", open + 4);
    if (close < 0) return out;
    at = close + 3;
  }
}

/** Where the element named `name` that opened before `from` closes, nesting counted; the end when never. */
function closeOf(html: string, name: string, from: number, nests: boolean): number {
  const tag = new RegExp(`<(/?)${name}\\b[^<>]*>`, "gi");
  tag.lastIndex = from;
  let depth = 1;
  for (let m = tag.exec(html); m; m = tag.exec(html)) {
    if (m[1]) depth--;
    else if (nests) depth++;
    if (depth === 0) return tag.lastIndex;
  }
  return html.length;
}

function cut(html: string, open: RegExp, drop: (m: RegExpExecArray) => boolean, nests: boolean): string {
  let out = "";
  let at = 0;
  open.lastIndex = 0;
  for (let m = open.exec(html); m; m = open.exec(html)) {
    if (!drop(m)) continue;
    out += html.slice(at, m.index);
    at = open.lastIndex = closeOf(html, m[1]!.toLowerCase(), open.lastIndex, nests);
  }
  return out + html.slice(at);
}

function decode(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, ref: string) => {
    const known = REFERENCES[ref.toLowerCase()];
    if (known !== undefined) return known;
    const code = ref[0] === "#" ? (ref[1] === "x" || ref[1] === "X" ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10)) : NaN;
    return Number.isInteger(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
  });
}

const stripTags = (html: string) => html.replace(/<[^<>]*>/g, "");

function linksWithAddresses(html: string): string {
  return html.replace(/<a\b([^<>]*)>([\s\S]*?)<\/a\s*>/gi, (_, attrs: string, inner: string) => {
    const href = /\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(attrs);
    const address = decode(href ? (href[1] ?? href[2] ?? href[3] ?? "") : "").trim();
    const words = decode(stripTags(inner)).trim();
    const shown = address.replace(/^mailto:/i, "");
    return address && shown !== words && address !== words ? `${inner} (${address})` : inner;
  });
}

/** The text of an HTML body, as the plain-text part of a message carries it. */
export function textOfHtml(html: string): string {
  let s = withoutComments(html);
  s = cut(s, DROPPED_ELEMENTS, () => true, false);
  s = cut(s, HIDDEN_OPEN, (m) => HIDDEN_STYLE.test(m[2] ?? ""), true);
  s = s.replace(INVISIBLE, "");
  s = linksWithAddresses(s);
  s = s
    .replace(/\s*\n\s*/g, " ")
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(/<li\b[^<>]*>/gi, "\n• ")
    .replace(/<\/(?:p|div|h[1-6]|ul|ol|table|tr)\s*>/gi, "\n\n");
  s = decode(stripTags(s));
  return s
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n[ \t]+/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
