import { describe, expect, test } from "vitest";
import type { InjectedHost } from "../../src/bridge/contract.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { failureCode, MAX_PAGE, NO_SCRIPT_POLICY, openPage, pageName, tooLarge, withNoScriptPolicy, type OpenEnv } from "../../src/export/open-page.ts";

describe("the name a page is saved under", () => {
  test.each([
    ["  Market report.HTML ", "market-report"],
    ["Bäckerei Großmann & Søn — Ærø.htm", "backerei-grossmann-son-aero"],
    ["Œuvre d’art", "oeuvre-d-art"],
    ["???", "page"],
    ["", "page"],
    ["a".repeat(47) + " bcd", "a".repeat(47)],
    ["x".repeat(60), "x".repeat(48)],
  ])("%j → %s", (name, reduced) => {
    expect(pageName(name)).toBe(reduced);
  });
});

describe("failures", () => {
  test.each([
    ["too_large: the page is 40000000 bytes", "too_large"],
    ["write_failed: the disk is full", "write_failed"],
    ["open_failed: no browser", "open_failed"],
    ["something odd", "failed"],
    [new Error("open_failed: x"), "open_failed"],
    [42, "failed"],
  ])("%j → %s", (error, code) => {
    expect(failureCode(error)).toBe(code);
  });

  test("the size limit counts characters and UTF-8 bytes", () => {
    expect(tooLarge("a".repeat(MAX_PAGE))).toBe(false);
    expect(tooLarge("a".repeat(MAX_PAGE + 1))).toBe(true);
    expect(tooLarge("é".repeat(MAX_PAGE / 2))).toBe(false);
    expect(tooLarge("é".repeat(MAX_PAGE / 2 + 1))).toBe(true);
  });
});

describe("the no-script policy of a page opened in a plain browser", () => {
  test.each([
    ["<!doctype html><html lang=en><head><title>x</title>", `<!doctype html><html lang=en><head>${NO_SCRIPT_POLICY}<title>x</title>`],
    ["<p>bare</p>", `${NO_SCRIPT_POLICY}<p>bare</p>`],
    ["<!DOCTYPE html>\n<body>hi", `<!DOCTYPE html>${NO_SCRIPT_POLICY}\n<body>hi`],
  ])("%j", (html, out) => {
    expect(withNoScriptPolicy(html)).toBe(out);
  });
});

function env(host: InjectedHost | null) {
  const clock = new FakeClock();
  const toasts: Array<[string, string | undefined]> = [];
  const opened: string[] = [];
  const revoked: string[] = [];
  const blobs: Blob[] = [];
  const e: OpenEnv = {
    host, clock,
    toast: (text, o) => toasts.push([text, o.description]),
    openTab: (url) => opened.push(url),
    createObjectURL: (blob) => (blobs.push(blob), `blob:page-${blobs.length}`),
    revokeObjectURL: (url) => revoked.push(url),
  };
  return { e, clock, toasts, opened, revoked, blobs };
}

describe("opening a page", () => {
  test.each<[string, (name: string, html: string) => Promise<void>, [string, string | undefined] | null]>([
    ["the host opens it", async () => {}, null],
    ["the disk is full", () => Promise.reject("write_failed: the disk is full"), ["Couldn’t open the page", "Brindlemoor couldn’t save the page to open it. Check the free space on this computer, then try again."]],
    ["no browser opened", () => Promise.reject("open_failed: nothing"), ["Couldn’t open the page", "This computer didn’t open a browser for the page. Export it as a file instead."]],
    ["any other failure", () => Promise.reject("busy"), ["Couldn’t open the page", "This page couldn’t be opened."]],
  ])("%s", async (_name, OpenHtml, toast) => {
    const calls: string[] = [];
    const h = env({ OpenHtml: (name, html) => (calls.push(name), OpenHtml(name, html)) });
    await openPage("Market Report.html", "<p>x</p>", h.e);
    expect(calls).toEqual(["market-report"]);
    expect(h.toasts).toEqual(toast ? [toast] : []);
  });

  test("a page over the limit is refused without calling the host", async () => {
    const calls: string[] = [];
    const h = env({ OpenHtml: async (name) => void calls.push(name) });
    await openPage("big", "a".repeat(MAX_PAGE + 1), h.e);
    expect([calls, h.toasts]).toEqual([[], [["Couldn’t open the page", "This page is too large to open in the browser. Export it as a file instead."]]]);
  });

  test("a desktop window without the method says what it needs", async () => {
    const h = env({});
    await openPage("x", "<p>x</p>", h.e);
    expect(h.toasts).toEqual([["Opening pages in the browser needs the latest Brindlemoor desktop app.", undefined]]);
  });

  test("a plain browser opens the page in a tab with the policy first, and lets it go after 60 s", async () => {
    const h = env(null);
    await openPage("x", "<html><head><title>T</title>", h.e);
    expect(h.opened).toEqual(["blob:page-1"]);
    expect(await h.blobs[0]!.text()).toBe(`<html><head>${NO_SCRIPT_POLICY}<title>T</title>`);
    await h.clock.advance(59_999);
    expect(h.revoked).toEqual([]);
    await h.clock.advance(1);
    expect(h.revoked).toEqual(["blob:page-1"]);
  });
});
