// Texts in a chosen language: the interface's by default, the client's for
// an exported report. Numbers with decimals are written by the callers in
// that same language, so the fill never mixes two.

import { lang as interfaceLang, localeFor, translate, type Lang } from "../../i18n/i18n.ts";
import { AUDIT_OWN_FR } from "../fr.ts";

export interface Say {
  readonly lang: Lang;
  t(english: string, ...args: ReadonlyArray<string | number>): string;
  /** The first form when `count` is exactly 1; the count fills {0}. */
  tn(count: number, one: string, many: string, ...rest: ReadonlyArray<string | number>): string;
  /** A number with at most `digits` decimals (exactly `digits` with `fixed`). */
  number(n: number, digits: number, fixed?: boolean): string;
  /** Month and year of a time, in UTC. */
  monthYear(ms: number): string;
  /** A date of a time, in UTC. */
  date(ms: number): string;
}

/** The text in the language; the audit's own French first where its meaning differs from another area's. */
function audit(language: Lang, english: string, args: ReadonlyArray<string | number>): string {
  const own = language === "fr" && Object.hasOwn(AUDIT_OWN_FR, english) ? AUDIT_OWN_FR[english]! : null;
  return own === null ? translate(language, english, args) : own.replace(/\{(\d+)\}/g, (whole, i: string) => String(args[Number(i)] ?? whole));
}

export function say(language: Lang = interfaceLang.value): Say {
  const locale = localeFor(language);
  return {
    lang: language,
    t: (english, ...args) => audit(language, english, args),
    tn: (count, one, many, ...rest) => audit(language, count === 1 ? one : many, [count, ...rest]),
    number: (n, digits, fixed = false) =>
      new Intl.NumberFormat(locale, { maximumFractionDigits: digits, minimumFractionDigits: fixed ? digits : 0 }).format(n),
    monthYear: (ms) => new Intl.DateTimeFormat(locale, { month: "long", year: "numeric", timeZone: "UTC" }).format(ms),
    date: (ms) => new Intl.DateTimeFormat(locale, { dateStyle: "long", timeZone: "UTC" }).format(ms),
  };
}
