// Amounts of money as the user reads them: in the interface language's
// regional form, in whole units (deal values and prices are estimates, and
// cents would claim a precision they don't have).

import { lang, localeFor, type Lang } from "../i18n/i18n.ts";
import { cleanCurrency, DEFAULT_CURRENCY } from "../store/branding.ts";

const formats = new Map<string, Intl.NumberFormat>();

/**
 * "$1,200" in English, "1 200 $US" in French; an unknown currency code is
 * shown as dollars. `language` is for texts written in a language of their
 * own (a client's proposal), else the interface's.
 */
export function money(amount: number, currency: string = DEFAULT_CURRENCY, language: Lang = lang.value): string {
  const locale = localeFor(language);
  const code = cleanCurrency(currency) ?? DEFAULT_CURRENCY;
  const key = `${locale}|${code}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, { style: "currency", currency: code, minimumFractionDigits: 0, maximumFractionDigits: 0 });
    formats.set(key, format);
  }
  return format.format(Number.isFinite(amount) ? amount : 0);
}
