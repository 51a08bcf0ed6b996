import { h } from "preact";
import { describe, expect, test, vi } from "vitest";
import { contrastOnWhite, inkOf } from "../../src/export/brand.tsx";
import { CLIENT_PAGE_POLICY, clientPage } from "../../src/export/page-shell.ts";
import { ACCENTS } from "../../src/store/branding.ts";
import { pdfName, printInLayout, PRINT_SETTLE_MS, printOrSavePdf, savePageAsFile, savePdf } from "../../src/export/print.ts";
import { renderMarkup } from "../../src/export/render.ts";
import { bandCounts } from "../../src/export/svg/histogram.tsx";
import { mapFrame, scaleLength } from "../../src/export/svg/map.tsx";
import { FakeClock } from "../../src/lib/fake-clock.ts";

describe("the client page shell", () => {
  const page = (lang = "en", title = "Report") => clientPage({ title, lang, css: ".x { color: red; }", body: renderMarkup(h("p", null, "Hello")) });

  test("the policy is the head's first element; the page has no script and one stylesheet", () => {
    const html = page();
    expect(html.startsWith("<!doctype html>\n<html lang=\"en\"><head><meta http-equiv=\"Content-Security-Policy\"")).toBe(true);
    expect(html).toContain(`content="${CLIENT_PAGE_POLICY}"`);
    expect(html).toMatch(/<meta charset="utf-8"\/?>/);
    expect(html).toContain('name="viewport"');
    expect(html).not.toMatch(/<script/i);
    expect(html.match(/<style>/g)).toHaveLength(1);
    expect(html).toContain("<body><p>Hello</p></body>");
  });

  test.each([
    ["fr-CA", "fr-CA"],
    ['en"><script>', "en"],
    ["", "en"],
  ])("language %j is written %j", (lang, written) => {
    expect(page(lang)).toContain(`<html lang="${written}">`);
  });

  test("a title is text, and a stylesheet that would close its element is refused", () => {
    expect(page("en", "</title><script>x</script>")).toContain("<title>&lt;/title>&lt;script>x&lt;/script></title>");
    expect(() => clientPage({ title: "", lang: "en", css: "</STYLE><script>", body: "" })).toThrow();
  });
});

describe("printing and saving", () => {
  test("the print dialog opens only once the print layout has had its time", async () => {
    const clock = new FakeClock();
    const steps: string[] = [];
    const done = printInLayout(() => steps.push("layout"), { clock, print: () => steps.push("print") });
    expect(steps).toEqual(["layout"]);
    await clock.advance(PRINT_SETTLE_MS - 1);
    expect(steps).toEqual(["layout"]);
    await clock.advance(1);
    await done;
    expect(steps).toEqual(["layout", "print"]);
  });

  test("with the host's PDF export the page is saved after the layout switch, not printed", async () => {
    const clock = new FakeClock();
    const print = vi.fn();
    const host = vi.fn(async () => "/home/ann/Downloads/Report 2-0.pdf");
    const saved = printOrSavePdf("Report 2.0", () => "<!doctype html><p>x</p>", () => undefined, { clock, print, savePdf: host });
    await clock.advance(PRINT_SETTLE_MS);
    expect(await saved).toBe("/home/ann/Downloads/Report 2-0.pdf");
    expect(host).toHaveBeenCalledWith("Report 2-0", "<!doctype html><p>x</p>");
    expect(print).not.toHaveBeenCalled();
  });

  test("without the host's PDF export there is nothing saved; an oversized page never reaches the host", async () => {
    expect(await savePdf("Report", "<p>x</p>", {})).toBeNull();
    const host = vi.fn(async () => "path");
    await expect(savePdf("Report", "x".repeat(33_554_433), { savePdf: host })).rejects.toThrow(/^too_large:/);
    expect(host).not.toHaveBeenCalled();
  });

  test.each([
    ["Harbour report", "Harbour report"],
    ["  Report   2.0 ", "Report 2-0"],
    ["Plan.final", "Plan-final"],
    ["Plan.version12", "Plan.version12"],
    ["page.html", "page.html"],
    ["Smith & Co. report", "Smith & Co. report"],
  ])("the PDF of %j is asked for as %j", (title, name) => {
    expect(pdfName(title)).toBe(name);
  });

  test("a page saved as a file is an .html download under the reduced name", () => {
    const download = vi.fn();
    savePageAsFile("Café Crème report", "<p>x</p>", download);
    expect(download).toHaveBeenCalledWith("cafe-creme-report.html", "<p>x</p>", "text/html");
  });
});

describe("figure geometry", () => {
  test.each([
    [0.4, 1],
    [80, 50],
    [100, 100],
    [450, 200],
    [999, 500],
    [2600, 2000],
    [12_000, 10_000],
  ])("the scale bar for at most %s m is %s m", (most, length) => {
    expect(scaleLength(most)).toBe(length);
  });

  const dot = (x: number, y: number) => ({ name: "b", x, y, score: 50, tier: "medium" as const });

  test.each([
    ["the radius when every business is inside it", [dot(100, 200)], 1000, 1100],
    ["the farthest business when it lies outside the radius", [dot(3000, 4000)], 1000, 5500],
    ["a single business at the centre still shows an area", [dot(0, 0)], 0, 100],
  ])("a map with a scan area covers %s, plus a margin", (_name, dots, radius, half) => {
    const frame = mapFrame(dots, radius, 1.5);
    expect(frame.top).toBeCloseTo(-half);
    expect(frame.height).toBeCloseTo(2 * half);
    expect(frame.left).toBeCloseTo(-half * 1.5);
  });

  test("an imported list's map frames its points wherever they are", () => {
    const frame = mapFrame([dot(5000, -3000), dot(5400, -2800)], null, 1.6);
    for (const d of [dot(5000, -3000), dot(5400, -2800)]) {
      expect(d.x).toBeGreaterThan(frame.left);
      expect(d.x).toBeLessThan(frame.left + frame.width);
      expect(d.y).toBeGreaterThan(frame.top);
      expect(d.y).toBeLessThan(frame.top + frame.height);
    }
    expect(frame.width).toBeLessThan(1000);
  });

  test("scores fall into ten bands split by tier; 100 is in the top band and odd values at the ends", () => {
    const bands = bandCounts([0, 9.9, 10, 39, 40, 69, 70, 100, 140, -5, Number.NaN], 70, 40);
    expect(bands[0]).toEqual({ high: 0, medium: 0, low: 3 });
    expect(bands[1]).toEqual({ high: 0, medium: 0, low: 1 });
    expect(bands[3]).toEqual({ high: 0, medium: 0, low: 1 });
    expect(bands[4]).toEqual({ high: 0, medium: 1, low: 0 });
    expect(bands[6]).toEqual({ high: 0, medium: 1, low: 0 });
    expect(bands[7]).toEqual({ high: 1, medium: 0, low: 0 });
    expect(bands[9]).toEqual({ high: 2, medium: 0, low: 0 });
  });
});

describe("brand ink", () => {
  test.each(ACCENTS.map((a) => [a]))("%s gives words and the mark's white letters at least 4.5:1 on paper, and stays its hue", (accent) => {
    const ink = inkOf(accent);
    expect(contrastOnWhite(ink)).toBeGreaterThanOrEqual(4.5);
    // Only darkened, never moved to another hue: the channels keep their order.
    const channels = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    const order = (c: number[]) => [0, 1, 2].sort((x, y) => c[y]! - c[x]!).join();
    expect(order(channels(ink))).toBe(order(channels(accent)));
  });

  test("an accent that already reads is kept as it is", () => {
    expect(inkOf("#1d1d1f")).toBe("#1d1d1f");
    expect(inkOf("#0f766e")).toBe("#0f766e");
  });
});
