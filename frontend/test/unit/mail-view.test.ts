import { describe, expect, test } from "vitest";
import { framePolicy, routeLink } from "../../src/mail/view/frame.ts";
import { textParts } from "../../src/mail/view/plain.ts";

describe("plain-text bodies", () => {
  test.each<[string, string, ReturnType<typeof textParts>]>([
    ["an address inside a sentence, its full stop left out", "See https://acme.ca/a?b=1. Thanks", [{ text: "See " }, { text: "https://acme.ca/a?b=1", href: "https://acme.ca/a?b=1" }, { text: ". Thanks" }]],
    ["an address in brackets", "(http://acme.ca)", [{ text: "(" }, { text: "http://acme.ca", href: "http://acme.ca/" }, { text: ")" }]],
    ["other schemes and markup stay words", "javascript:alert(1) <a href=x>y</a> ftp://x", [{ text: "javascript:alert(1) <a href=x>y</a> ftp://x" }]],
    ["no text", "", []],
  ])("%s", (_name, text, parts) => {
    expect(textParts(text)).toEqual(parts);
  });
});

describe("links in a message", () => {
  test.each<[string, string | null, { external: string[]; composed: string[] }]>([
    ["https leaves for the browser", "https://acme.ca/x", { external: ["https://acme.ca/x"], composed: [] }],
    ["http too", "http://acme.ca", { external: ["http://acme.ca/"], composed: [] }],
    ["mailto opens the composer", "mailto:ann@acme.ca", { external: [], composed: ["mailto:ann@acme.ca"] }],
    ["javascript is dropped", "javascript:alert(1)", { external: [], composed: [] }],
    ["a relative address is dropped", "/settings", { external: [], composed: [] }],
    ["data is dropped", "data:text/html,x", { external: [], composed: [] }],
    ["no address", null, { external: [], composed: [] }],
  ])("%s", (_name, href, expected) => {
    const seen = { external: [] as string[], composed: [] as string[] };
    routeLink(href, { openExternal: (u) => seen.external.push(u), compose: (u) => seen.composed.push(u) });
    expect(seen).toEqual(expected);
  });

  test("remote images are allowed by the frame's policy only when shown", () => {
    expect(framePolicy(false)).toBe("default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'");
    expect(framePolicy(true)).toContain("img-src data: https: http:;");
  });
});
