// The words and numbers of one report, in the report's own language (which
// may differ from the interface's): texts through the catalogues, numbers in
// the report's formats, and the long date.

import { localeFor, translate, type Lang } from "../../i18n/i18n.ts";
import { oneDecimal, share, wholeNumber } from "../format.ts";

export interface Words {
  lang: Lang;
  /** The text in the report's language; fractions given as numbers are written the language's way. */
  t(english: string, ...args: unknown[]): string;
  /** One of a plural pair (the first form for exactly 1), the count written grouped into {0}. */
  tn(count: number, one: string, many: string, ...rest: unknown[]): string;
  /** A whole number with the locale's grouping. */
  whole(n: number): string;
  /** One decimal, always shown: ratings and densities. */
  oneDecimal(n: number): string;
  /** A whole percentage of `of` (0 % when `of` is 0). */
  share(part: number, of: number): string;
  /** Long month, day and year. */
  longDate(ms: number): string;
}

/** By language and locale: the user's regional form of a language may be learnt after start-up. */
const cache = new Map<string, Words>();

export function wordsFor(lang: Lang): Words {
  const locale = localeFor(lang);
  const key = `${lang}|${locale}`;
  let words = cache.get(key);
  if (!words) {
    words = makeWords(lang, locale);
    cache.set(key, words);
  }
  return words;
}

function makeWords(lang: Lang, locale: string): Words {
  const date = new Intl.DateTimeFormat(locale, { year: "numeric", month: "long", day: "numeric" });
  const fraction = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
  // The catalogue's filler writes fractions in the interface's language;
  // the report's language writes them here first.
  const localise = (args: readonly unknown[]) => args.map((a) => (typeof a === "number" && Number.isFinite(a) && !Number.isInteger(a) ? fraction.format(a) : a));
  return {
    lang,
    t: (english, ...args) => translate(lang, english, localise(args)),
    tn: (count, one, many, ...rest) => translate(lang, count === 1 ? one : many, localise([wholeNumber(count, lang), ...rest])),
    whole: (n) => wholeNumber(n, lang),
    oneDecimal: (n) => oneDecimal(n, lang),
    share: (part, of) => share(part, of, lang),
    longDate: (ms) => date.format(Number.isFinite(ms) ? ms : 0),
  };
}
