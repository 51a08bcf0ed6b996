// What a PageSpeed run asks for, and the user's own API key: accepted only
// in the shape Google's keys have, and never shown whole.

import type { Lang } from "../../i18n/i18n.ts";

export type Strategy = "mobile" | "desktop";

export const CATEGORIES = "PERFORMANCE,ACCESSIBILITY,BEST_PRACTICES,SEO";

/** Languages PageSpeed writes its texts in that we pass through; English is asked for as US English. */
const LOCALES: Readonly<Record<string, string>> = { en: "en-US", fr: "fr", de: "de", es: "es", it: "it", pt: "pt" };

export function pagespeedLocale(lang: Lang | string): string {
  return LOCALES[lang] ?? "en-US";
}

const KEY_SHAPE = /^AIza[A-Za-z0-9_-]{35}$/;

export function isPagespeedKey(key: string): boolean {
  return KEY_SHAPE.test(key);
}

/** "AIza…wxyz": enough to recognise the key, not to use it. */
export function maskKey(key: string): string {
  return key.length < 8 ? "…" : `${key.slice(0, 4)}…${key.slice(-4)}`;
}

export function pagespeedParams(url: string, strategy: Strategy, lang: Lang | string, key?: string | null): Record<string, string> {
  const params: Record<string, string> = { url, strategy, category: CATEGORIES, locale: pagespeedLocale(lang) };
  if (key && isPagespeedKey(key)) params.key = key;
  return params;
}
