import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { FR } from "../../src/i18n/fr.ts";
import { forPlatform, lang, pickLang, setWindows, t, tn, translate } from "../../src/i18n/i18n.ts";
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
  const labelled = /\[\s*"\/tools\/[a-z]+",\s*"([^"]+)"\s*\]|\{ key: "[a-z]+", label: "([^"]+)" \}/g;
  for (const file of sources(join(import.meta.dirname, "../../src"))) {
    const text = readFileSync(file, "utf8");
    for (const m of text.matchAll(literal)) texts.add(JSON.parse(`"${m[1]}"`));
    for (const m of text.matchAll(plural)) for (const form of [m[1]!, m[2]!]) texts.add(JSON.parse(`"${form}"`));
    for (const m of text.matchAll(labelled)) texts.add((m[1] ?? m[2])!);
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
