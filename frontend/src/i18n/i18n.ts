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
  const text = to === "en" ? english : (CATALOGUES[to][english] ?? english);
  return fill(text, args);
}

/** One of a plural pair: the first form when the count is exactly 1. The count fills {0}. */
export function tn(count: number, one: string, many: string, ...rest: unknown[]): string {
  return t(count === 1 ? one : many, count, ...rest);
}
