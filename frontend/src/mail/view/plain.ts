// A plain-text body as the mail view shows it: text, with the web addresses
// in it made into links that go through the same door as the HTML frame's.
// Everything else stays words, whatever it looks like.

export type TextPart = { text: string } | { text: string; href: string };

/** A run of non-space characters starting with http:// or https://, without the punctuation that ends a sentence. */
const ADDRESS = /\bhttps?:\/\/[^\s<>"]+/gi;
const TRAILING = /[.,;:!?)\]}'’”»]+$/;

export function textParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let at = 0;
  for (const m of text.matchAll(ADDRESS)) {
    const raw = m[0];
    const address = raw.replace(TRAILING, "");
    let href: string | null = null;
    try {
      const url = new URL(address);
      if (url.protocol === "http:" || url.protocol === "https:") href = url.href;
    } catch {
      href = null;
    }
    if (!href) continue;
    if (m.index > at) parts.push({ text: text.slice(at, m.index) });
    parts.push({ text: address, href });
    at = m.index + address.length;
  }
  if (at < text.length) parts.push({ text: text.slice(at) });
  return parts;
}
