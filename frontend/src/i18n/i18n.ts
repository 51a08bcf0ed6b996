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
    return value === undefined ? whole : String(value);
  });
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
