// The copyright year of a page: the largest plausible year after a copyright
// sign (or its character references, or the word), where a range such as
// "© 2015–2019" counts by its last year.

export const FIRST_YEAR = 1995;
export const LAST_YEAR = 2100;
/** A copyright line this many years old says the site is not looked after. */
export const OLD_COPYRIGHT_YEARS = 2;

const SIGN = String.raw`(?:©|&copy;?|&#169;|&#x0*a9;|\(c\)|\bcopyright\b)`;
const DASH = String.raw`(?:[-–—/]|&[nm]dash;|&#821[12];|&#x201[34];)`;
const YEAR = String.raw`(?:19|20|21)\d{2}`;
const COPYRIGHT = new RegExp(String.raw`${SIGN}[^0-9<>]{0,24}(?:${YEAR}\s{0,3}${DASH}\s{0,3})?(${YEAR})`, "gi");

const RAW_BLOCK = /<!--|<(script|style|noscript|template)\b/gi;
/** A tag up to its ">", or a lone "<"; never past the next "<", so a page of unclosed tags stays linear. */
const TAG = /<[^<>]*>?/g;

const CLOSERS: Readonly<Record<string, RegExp>> = {
  "": /-->/g,
  script: /<\/script/gi,
  style: /<\/style/gi,
  noscript: /<\/noscript/gi,
  template: /<\/template/gi,
};

/** Where a raw block that starts at `from` ends: after its closing marker, or the end of the page. */
function blockEnd(html: string, kind: string, from: number): number {
  const closer = CLOSERS[kind]!;
  closer.lastIndex = from;
  const m = closer.exec(html);
  return m ? m.index + m[0].length : html.length;
}

/** Text between tags, without comments, scripts and styles (a licence comment in a script is no footer). */
export function visibleText(html: string): string {
  const pieces: string[] = [];
  let at = 0;
  RAW_BLOCK.lastIndex = 0;
  for (let m = RAW_BLOCK.exec(html); m; m = RAW_BLOCK.exec(html)) {
    pieces.push(html.slice(at, m.index));
    at = blockEnd(html, m[1]?.toLowerCase() ?? "", m.index + m[0].length);
    RAW_BLOCK.lastIndex = at;
  }
  pieces.push(html.slice(at));
  return pieces.join(" ").replace(TAG, " ");
}

/** The copyright year of a page's text, or null. */
export function copyrightYear(text: string): number | null {
  let best: number | null = null;
  for (const m of text.matchAll(COPYRIGHT)) {
    const year = Number(m[1]);
    if (year >= FIRST_YEAR && year <= LAST_YEAR && (best === null || year > best)) best = year;
  }
  return best;
}

export function isOldCopyright(year: number | null | undefined, currentYear: number): boolean {
  return typeof year === "number" && year > 0 && year <= currentYear - OLD_COPYRIGHT_YEARS;
}
