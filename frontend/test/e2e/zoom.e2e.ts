// A small laptop at 200 % zoom: 1280 × 800 device pixels are 640 × 400 CSS
// pixels. Nothing may scroll sideways, the menu opens over the page instead of
// taking its width, and a business's panel leaves the list usable.

import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { scannedWorkspace } from "./business-fixture.ts";
import { servedApp } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();
const ID = "ws_main_abcde";
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;

/** How far the page's main region scrolls sideways (0 when it fits). */
const sideways = (page: Page) => page.$eval("main.content", (m) => m.scrollWidth - m.clientWidth);
const width = (page: Page, css: string) => page.$eval(css, (e) => e.getBoundingClientRect().width);

describe("at 200 % zoom (640 × 400)", () => {
  test("settings and the businesses with a panel open fit the width; the menu opens over the page and steps aside", async () => {
    const doc = scannedWorkspace(ID, 30);
    const { page, problems } = await openSeeded(app.session.context, {
      id: ID, email: "ann@harbour.example", docText: JSON.stringify(doc), origin: app.server.origin, at: "/?nosplash#/settings", ready: ".page h1",
      prepare: (p) => p.setViewportSize({ width: 640, height: 400 }),
    });
    const menu = page.locator("button[aria-controls=main-nav]");
    expect(await menu.getAttribute("aria-expanded")).toBe("false");
    expect(await page.isVisible("#main-nav")).toBe(false);
    expect(await sideways(page)).toBe(0);

    // Opened, the menu lies over the page, which keeps its width; choosing a page puts it away.
    const before = await width(page, "main.content");
    await menu.click();
    expect(await menu.getAttribute("aria-expanded")).toBe("true");
    expect(await page.isVisible("#main-nav")).toBe(true);
    expect(await width(page, "main.content")).toBe(before);
    await page.click("#main-nav a[href='#/businesses']");
    await page.waitForSelector(".biz-list .biz-row[data-id]");
    expect(await page.isVisible("#main-nav")).toBe(false);

    await page.click(".biz-list .biz-row[data-id]");
    await page.waitForSelector("aside.biz-drawer");
    expect(await sideways(page)).toBe(0);
    // The list keeps its width under the panel instead of being squeezed beside it.
    expect(await width(page, ".biz-list-pane")).toBeGreaterThan(500);
    await page.screenshot({ path: `${SHOTS}zoom-businesses.png` });
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });
});
