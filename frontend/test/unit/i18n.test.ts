import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { FR } from "../../src/i18n/fr.ts";
import { formatNumber, forPlatform, lang, localeFor, pickLang, setWindows, t, tn, translate, type Lang } from "../../src/i18n/i18n.ts";
import { NAV_ITEMS } from "../../src/shell/nav-items.ts";
import { ROUTES } from "../../src/shell/routes.ts";
import { NOTICES, UNSAVED_REASONS } from "../../src/store/notices.ts";
import { UNREADABLE_KEY_MESSAGE } from "../../src/store/seal.ts";
import { BAD_KEY_MESSAGE, NO_RANDOM_MESSAGE } from "../../src/accounts/crypto.ts";

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sources(path) : /\.tsx?$/.test(name) ? [path] : [];
  });
}

/** Every English text the interface shows: literal t() calls, plus the tables of texts. */
function englishTexts(): string[] {
  const texts = new Set<string>();
  const literal = /\bt\(\s*"((?:[^"\\]|\\.)*)"/g;
  const plural = /\btn\([^,"]+,\s*"((?:[^"\\]|\\.)*)",\s*"((?:[^"\\]|\\.)*)"/g;
  // Texts written in a language chosen by the caller (a report's, a proposal's) rather than the interface's.
  const chosen = /\btranslate\([^,"()]+,\s*"((?:[^"\\]|\\.)*)"/g;
  const labelled = /\[\s*"\/tools\/[a-z]+",\s*"([^"]+)"\s*\]|\{ (?:key|goal): "[a-z_]+", label: "([^"]+)" \}|\{ kind: "[a-z]+", title: "([^"]+)" \}/g;
  for (const file of sources(join(import.meta.dirname, "../../src"))) {
    const text = readFileSync(file, "utf8");
    for (const m of text.matchAll(literal)) texts.add(JSON.parse(`"${m[1]}"`));
    for (const m of text.matchAll(plural)) for (const form of [m[1]!, m[2]!]) texts.add(JSON.parse(`"${form}"`));
    for (const m of text.matchAll(chosen)) texts.add(JSON.parse(`"${m[1]}"`));
    for (const m of text.matchAll(labelled)) texts.add((m[1] ?? m[2] ?? m[3])!);
  }
  for (const r of ROUTES) texts.add(r.title);
  for (const n of NAV_ITEMS) texts.add(n.label);
  for (const n of Object.values(NOTICES)) {
    texts.add(n.title);
    texts.add(n.text);
  }
  for (const r of Object.values(UNSAVED_REASONS)) texts.add(r);
  texts.add(UNREADABLE_KEY_MESSAGE);
  texts.add(BAD_KEY_MESSAGE);
  texts.add(NO_RANDOM_MESSAGE);
  texts.delete("");
  return [...texts];
}

const placeholders = (s: string) => [...s.matchAll(/\{\d+\}/g)].map((m) => m[0]).sort();

describe("catalogue", () => {
  test("an English text shared by two areas is translated the same in both", async () => {
    // The areas' catalogues are merged into one: a later one silently wins over an earlier one.
    const merged = readFileSync(join(import.meta.dirname, "../../src/i18n/fr.ts"), "utf8");
    const seen = new Map<string, { fr: string; from: string }>();
    const conflicts: string[] = [];
    for (const [, name, from] of merged.matchAll(/import \{ (\w+) \} from "(\.\.\/[^"]+)";/g)) {
      const catalogue = (await import(join(import.meta.dirname, "../../src/i18n", from!)))[name!] as Record<string, string>;
      for (const [en, fr] of Object.entries(catalogue)) {
        const earlier = seen.get(en);
        if (earlier && earlier.fr !== fr) conflicts.push(`${JSON.stringify(en)}: ${earlier.from} ${JSON.stringify(earlier.fr)} ≠ ${from} ${JSON.stringify(fr)}`);
        else if (!earlier) seen.set(en, { fr, from: from! });
      }
    }
    expect(conflicts).toEqual([]);
  });

  test("every English text has a French entry with the same placeholders", () => {
    const missing = englishTexts().filter((en) => !(en in FR));
    expect(missing).toEqual([]);
    for (const [en, fr] of Object.entries(FR)) expect(placeholders(fr), en).toEqual(placeholders(en));
  });

  test("filling, falling back and plurals", () => {
    lang.value = "en";
    expect(t("{0} KB", 3)).toBe("3 KB");
    expect(t("Not in the catalogue {1}", "a")).toBe("Not in the catalogue {1}");
    expect([0, 1, 2].map((n) => tn(n, "{0} scan", "{0} scans"))).toEqual(["0 scans", "1 scan", "2 scans"]);
    lang.value = "fr";
    expect(t("{0} KB", 3)).toBe("3 Ko");
    expect(t("Text with no French yet")).toBe("Text with no French yet");
    lang.value = "en";
  });

  test.each([
    [["fr-CA", "en"], "fr"],
    [["de-DE", "en-GB"], "en"],
    [["es"], "en"],
    [[], "en"],
  ])("language from %j is %s", (preferred, expected) => {
    expect(pickLang(preferred)).toBe(expected);
  });
});

describe("texts on a platform other than Windows", () => {
  test.each([
    ["Encrypted for this Windows user", "Encrypted for this user"],
    ["This workspace is encrypted for another Windows user or computer.", "This workspace is encrypted for another user or computer."],
    ["Website checks need the Brindlemoor Windows app.", "Website checks need the Brindlemoor desktop app."],
    ["Windows couldn’t do it", "Windows couldn’t do it"],
  ])("%s", (windows, elsewhere) => {
    expect(forPlatform(windows, true)).toBe(windows);
    expect(forPlatform(windows, false)).toBe(elsewhere);
  });

  test("every French text that names Windows has its other-platform form, and translation picks the platform's", () => {
    const keys = Object.keys(FR).filter((k) => k.includes("Windows") && forPlatform(k, false) !== k);
    expect(keys.length).toBeGreaterThan(0);
    for (const key of keys) expect(FR[forPlatform(key, false)], key).toBeDefined();
    try {
      setWindows(false);
      expect(translate("fr", "Encrypted for this Windows user")).toBe("Chiffré pour cet utilisateur");
      setWindows(true);
      expect(translate("fr", "Encrypted for this Windows user")).toBe("Chiffré pour cet utilisateur Windows");
    } finally {
      setWindows(false);
    }
  });
});

describe("numbers and dates in the interface language", () => {
  test.each<[string, Lang, readonly string[], string]>([
    ["the browser's regional English", "en", ["en-GB", "fr"], "en-GB"],
    ["the regional form of the chosen language, not the first one", "fr", ["en-GB", "fr-CA"], "fr-CA"],
    ["no regional form: the language itself", "fr", ["en-US"], "fr"],
    ["a malformed tag is passed over", "en", ["en-!!", "en-AU"], "en-AU"],
  ])("locale: %s", (_name, language, preferred, locale) => {
    expect(localeFor(language, preferred)).toBe(locale);
  });

  test.each<[Lang, number, number | undefined, string]>([
    ["en", 0.5, undefined, "0.5"],
    ["fr", 0.5, undefined, "0,5"],
    ["fr", 1234.5, 1, "1\u202f234,5"],
    ["en", 1234.5, 1, "1,234.5"],
    ["fr", 4, 1, "4,0"],
  ])("%s: %s with %s decimals is %s", (language, n, digits, text) => {
    try {
      lang.value = language;
      expect(formatNumber(n, digits)).toBe(text);
    } finally {
      lang.value = "en";
    }
  });

  test("a fraction filled into a text follows the language; a whole number (a year) is never grouped", () => {
    try {
      lang.value = "fr";
      expect(t("{0} km", 0.5)).toBe("0,5 km");
      expect(t("© {0}", 2016)).toBe("© 2016");
    } finally {
      lang.value = "en";
    }
    expect(t("{0} km", 0.5)).toBe("0.5 km");
  });
});
