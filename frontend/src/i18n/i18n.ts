import { signal } from "@preact/signals";
import { FR } from "./fr.ts";

export type Lang = "en" | "fr";

const CATALOGUES: Record<Exclude<Lang, "en">, Readonly<Record<string, string>>> = { fr: FR };

/** The interface language. English texts are the keys of every catalogue. */
export const lang = signal<Lang>("en");

export function pickLang(preferred: readonly string[]): Lang {
  for (const tag of preferred) {
    const base = tag.toLowerCase().split("-")[0];
    if (base === "fr") return "fr";
    if (base === "en") return "en";
  }
  return "en";
}

function fill(text: string, args: readonly unknown[]): string {
  return text.replace(/\{(\d+)\}/g, (whole, index: string) => {
    const value = args[Number(index)];
    if (value === undefined) return whole;
    // A fraction is written the language's way ("0,5" in French); whole
    // numbers stay as given, since years and codes must never be grouped.
    return typeof value === "number" && Number.isFinite(value) && !Number.isInteger(value) ? formatNumber(value) : String(value);
  });
}

// ---- Numbers and dates ----------------------------------------------------------

let preferredTags: readonly string[] = [];

/** The browser's preferred languages, in order (set at start-up): they choose the regional form of a language. */
export function setPreferredLanguages(tags: readonly string[]): void {
  preferredTags = tags.filter((tag) => typeof tag === "string" && tag !== "");
  locales.clear();
}

/** Locales by language for the browser's preferences: asked for by every number a list row shows. */
const locales = new Map<Lang, string>();

/**
 * The locale numbers and dates are written in: the user's own regional form
 * of the interface language when the browser names one ("en-GB", "fr-CA"),
 * else the language itself.
 */
export function localeFor(language: Lang, preferred?: readonly string[]): string {
  if (preferred) return findLocale(language, preferred);
  let locale = locales.get(language);
  if (locale === undefined) {
    locale = findLocale(language, preferredTags);
    locales.set(language, locale);
  }
  return locale;
}

function findLocale(language: Lang, preferred: readonly string[]): string {
  for (const tag of preferred) {
    if (tag.toLowerCase().split("-")[0] !== language) continue;
    try {
      return Intl.getCanonicalLocales(tag)[0] ?? language;
    } catch {
      // A malformed tag says nothing about the region.
    }
  }
  return language;
}

const numberFormats = new Map<string, Intl.NumberFormat>();

/** A number in the interface language: "1,234.5" in English, "1 234,5" in French; `digits` fixes the decimals shown. */
export function formatNumber(n: number, digits?: number): string {
  const locale = localeFor(lang.value);
  const key = `${locale}|${digits ?? ""}`;
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, digits === undefined ? { maximumFractionDigits: 2 } : { minimumFractionDigits: digits, maximumFractionDigits: digits });
    numberFormats.set(key, format);
  }
  return format.format(n);
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();

/** A date (and time, with `withTime`) in the user's locale, medium length. */
export function formatDate(ms: number, withTime = false): string {
  const locale = localeFor(lang.value);
  const key = `${locale}|${withTime}`;
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, withTime ? { dateStyle: "medium", timeStyle: "short" } : { dateStyle: "medium" });
    dateFormats.set(key, format);
  }
  return format.format(ms);
}

/** The text in the interface language, with {0}, {1}, … filled from `args`. */
export function t(english: string, ...args: unknown[]): string {
  return translate(lang.value, english, args);
}

export function translate(to: Lang, english: string, args: readonly unknown[] = []): string {
  const key = forPlatform(english);
  const text = to === "en" ? key : (CATALOGUES[to][key] ?? key);
  return fill(text, args);
}

// Texts are written for the program on Windows. Elsewhere a text never names
// Windows: it speaks of "this user" and of "the desktop app", and the
// catalogues hold those forms too.
const ELSEWHERE: ReadonlyArray<readonly [RegExp, string]> = [
  [/ Windows user\b/g, " user"],
  [/\bWindows app\b/g, "desktop app"],
  [/\bWindows didn’t\b/g, "This computer didn’t"],
];

function detectWindows(): boolean {
  const nav = (globalThis as { navigator?: { userAgent?: unknown } }).navigator;
  return typeof nav?.userAgent === "string" && /\bWindows\b|\bWin(?:32|64)\b/.test(nav.userAgent);
}

let onWindows = detectWindows();

/** For tests: which platform the texts are for. */
export function setWindows(value: boolean): void {
  onWindows = value;
}

/** The English text as this platform reads it. */
export function forPlatform(english: string, windows = onWindows): string {
  if (windows || !english.includes("Windows")) return english;
  let text = english;
  for (const [pattern, words] of ELSEWHERE) text = text.replace(pattern, words);
  return text;
}

/** One of a plural pair: the first form when the count is exactly 1. The count fills {0}. */
export function tn(count: number, one: string, many: string, ...rest: unknown[]): string {
  return t(count === 1 ? one : many, count, ...rest);
}
