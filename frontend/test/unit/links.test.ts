import { describe, expect, test } from "vitest";
import { encodeForShell, mayLeavePage, safeHref } from "../../src/bridge/links.ts";
import { mergePrefs, DEFAULT_PREFS, readPrefs } from "../../src/shell/prefs.ts";
import { MemoryStorage } from "./memory-storage.ts";

describe("addresses leaving the page", () => {
  test.each([
    ["https://example.com/a", true],
    ["http://example.com", true],
    ["mailto:a@example.com", true],
    ["tel:+441234", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["data:text/html,x", false],
    ["ftp://example.com", false],
    ["not a url", false],
  ])("%s may leave: %s", (url, ok) => {
    expect(mayLeavePage(url)).toBe(ok);
    expect(safeHref(url)).toBe(ok ? url : undefined);
  });

  test.each([
    ["https://example.com/a b", "https://example.com/a%20b"],
    ["https://example.com/x?q=(1)&y=[2]", "https://example.com/x?q=%281%29&y=%5B2%5D"],
    ["https://example.com/!'*~;$|`\\<>{}", "https://example.com/%21%27%2A%7E%3B%24%7C%60%5C%3C%3E%7B%7D"],
    ["https://[::1]:8080/p\tq\r\n", "https://[::1]:8080/p%09q%0D%0A"],
    ["mailto:a(b)@example.com", "mailto:a%28b%29@example.com"],
    ["https://example.com/already%20encoded", "https://example.com/already%20encoded"],
  ])("%j is sent as %j", (url, sent) => {
    expect(encodeForShell(url)).toBe(sent);
  });
});

describe("preferences", () => {
  test("only known keys of the right kind are merged", () => {
    const merged = mergePrefs({ ...DEFAULT_PREFS }, JSON.parse('{"theme":"dark","density":5,"__proto__":{"polluted":true},"extra":1}'));
    expect(merged).toEqual({ ...DEFAULT_PREFS, theme: "dark" });
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  test.each([["not json"], ["[1,2]"], ["null"]])("unreadable %j gives the defaults", (text) => {
    const storage = new MemoryStorage();
    storage.setItem("brindlemoor:prefs", text);
    expect(readPrefs(storage)).toEqual(DEFAULT_PREFS);
  });
});
