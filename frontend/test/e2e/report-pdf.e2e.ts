// The exported report as its reader meets it: the standalone page opened with
// JavaScript off, printed to PDF by Chromium, then read back with poppler —
// its pages, its words in order, and the colours of its map.

import { mkdirSync, writeFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { TIER_COLOURS } from "../../src/export/svg/colours.ts";
import { exportReportHtml } from "../../src/report/document/export.ts";
import { HOSTILE_NAME, market, marketStats, report } from "../unit/report-fixture.ts";
import { blockOf, countColour, hexRgb, pageCount, pagePixels, pdfText, savePngPages } from "./pdf-reader.ts";

const SHOTS = new URL("../../test-results/", import.meta.url).pathname;
/** The map's own ground colour: where it is, the map is. */
const MAP_GROUND = hexRgb("#f7f8fa");

let browser: Browser;

beforeAll(async () => {
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
});
afterAll(async () => {
  await browser?.close();
});

/** Prints a standalone page with JavaScript off; returns the PDF's path and every address the page asked for. */
async function printPage(html: string, name: string): Promise<{ pdf: string; requests: string[] }> {
  mkdirSync(SHOTS, { recursive: true });
  const file = `${SHOTS}${name}.html`;
  writeFileSync(file, html);
  const context = await browser.newContext({ javaScriptEnabled: false });
  try {
    const page = await context.newPage();
    const requests: string[] = [];
    page.on("request", (r) => void requests.push(r.url()));
    const url = pathToFileURL(file).href;
    await page.goto(url);
    const pdf = `${SHOTS}${name}.pdf`;
    await page.pdf({ path: pdf, format: "A4" });
    return { pdf, requests: requests.filter((r) => r !== url) };
  } finally {
    await context.close();
  }
}

describe("the report as a reader sees it", () => {
  test("a real market: cover, sections in order, legend, and a map in the three tier colours", async () => {
    const doc = report();
    const { pdf, requests } = await printPage(exportReportHtml({ report: doc, market: market(), stats: marketStats(), lang: "en", now: 0 }), "report-pdf");
    savePngPages(pdf, `${SHOTS}report-pdf`);
    expect(requests).toEqual([]);
    expect(pageCount(pdf)).toBeGreaterThanOrEqual(2);

    const pages = pdfText(pdf).split("\f").map((page) => page.replace(/\s+/g, " "));
    const [cover, text] = [pages[0]!, pages.join(" ")];
    expect(cover).toContain(doc.title);
    expect(cover).toContain("Prepared for Harbour Dental Group · March 5, 2025");
    expect(cover).not.toContain("Executive summary");
    // Enabled sections in their order, numbered from 01; the disabled one is absent.
    const titles = doc.sections.filter((s) => s.enabled).map((s, i) => `${String(i + 1).padStart(2, "0")} ${s.title}`);
    const positions = titles.map((title) => text.indexOf(title));
    expect(positions.every((p) => p >= 0), titles.join(" | ")).toBe(true);
    expect([...positions].sort((a, b) => a - b)).toEqual(positions);
    expect(text).not.toContain("Market gaps");
    expect(text).toMatch(/High opportunity 4 Medium 4 Low 4/);
    // A hostile business name is printed as the words it is.
    expect(text).toContain(HOSTILE_NAME);
    expect(text).toContain("Business data © OpenStreetMap contributors");

    const [first] = pagePixels(pdf);
    const map = blockOf(first!, MAP_GROUND);
    expect(map, "the cover has a map").not.toBeNull();
    expect(map!.right - map!.left).toBeGreaterThan(first!.width / 2);
    for (const [tier, colour] of Object.entries(TIER_COLOURS)) expect(countColour(first!, hexRgb(colour), map!), tier).toBeGreaterThan(20);
  });
});
