// The paths a keyboard-only user walks most: finding a place to scan, moving
// through the businesses, jumping with Ctrl+K, and where focus lands after each.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse } from "../../src/bridge/contract.ts";
import { startGeocoder, type FakeGeocoder } from "../../../tools/fakes/geocoder.mjs";
import { scannedWorkspace } from "./business-fixture.ts";
import { servedApp } from "./harness.ts";
import { openScanApp, photonAnswer } from "./scan-app.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();
const ID = "ws_main_abcde";

const focused = (page: Page) =>
  page.evaluate(() => {
    const a = document.activeElement as HTMLElement | null;
    return a ? `${a.tagName.toLowerCase()}${a.getAttribute("name") ? `[name=${a.getAttribute("name")}]` : ""} ${a.textContent?.trim().slice(0, 40) ?? ""}`.trim() : "";
  });

let geocoder: FakeGeocoder;
beforeAll(async () => {
  geocoder = await startGeocoder();
});
afterAll(async () => {
  await geocoder?.close();
});

describe("by keyboard alone", () => {
  test("a place is found with the arrows and picked with Enter; Escape closes the list", async () => {
    const gateway = (r: GatewayRequest): Promise<GatewayResponse> =>
      r.service === "photon" ? photonAnswer(geocoder, r) : Promise.resolve({ status: 0, body: "", retryAfter: 0, error: "network", host: "" });
    const { page, problems } = await openScanApp(app.session.context, app.server.origin, gateway);
    const box = page.locator("input[name=place]");
    await box.focus();
    await page.keyboard.type("Portmouth");
    await page.waitForSelector(".scan-place-results [role=option]");
    expect(await box.getAttribute("aria-expanded")).toBe("true");
    expect(await box.getAttribute("aria-activedescendant")).toBeNull();

    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    const active = await box.getAttribute("aria-activedescendant");
    expect(await page.getAttribute(`#${active}`, "aria-selected")).toBe("true");
    expect(await page.textContent(`#${active}`)).toContain("Harbour Quarter");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp"); // wraps to the last
    expect(await page.textContent(`#${await box.getAttribute("aria-activedescendant")}`)).toContain("Portmouth Sands");

    await page.keyboard.press("Escape");
    expect(await box.getAttribute("aria-expanded")).toBe("false");
    expect(await box.getAttribute("aria-activedescendant")).toBeNull();
    await page.keyboard.press("ArrowDown"); // opens again on the first
    await page.keyboard.press("Enter");
    await page.waitForSelector(".scan-place-chosen");
    expect(await page.textContent(".scan-place-chosen strong")).toBe("Portmouth");
    expect(await focused(page)).toBe("button Change place");
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  describe("in the working pages", () => {
    let page: Page;
    beforeAll(async () => {
      ({ page } = await openSeeded(app.session.context, {
        id: ID, email: "ann@harbour.example", docText: JSON.stringify(scannedWorkspace(ID, 12)), origin: app.server.origin, at: "/?nosplash#/dashboard", ready: ".layout",
      }));
    });
    afterAll(async () => {
      await page?.close();
    });

    test("the first Tab stop skips to the page, and a page change puts focus on its heading", async () => {
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await page.keyboard.press("Tab");
      expect(await focused(page)).toBe("a Skip to content");
      await page.keyboard.press("Enter");
      expect(await focused(page)).toBe("h1 Home");

      await page.click(".sidebar a[href='#/scans']");
      await expect.poll(() => focused(page)).toBe("h1 AreaSweep");
      expect(await page.getAttribute(".titlebar button[aria-controls=main-nav]", "aria-expanded")).toBe("true");
      await page.click(".titlebar button[aria-controls=main-nav]");
      expect(await page.getAttribute(".titlebar button[aria-controls=main-nav]", "aria-expanded")).toBe("false");
      await page.click(".titlebar button[aria-controls=main-nav]");
    });

    test("the businesses open with Enter, move with the arrows and close with Escape, the grid naming the row", async () => {
      await page.evaluate(() => (location.hash = "/businesses"));
      await page.waitForSelector(".biz-list .biz-row[data-id]");
      const grid = page.locator(".biz-list[role=grid]");
      await grid.focus();
      expect(await grid.getAttribute("aria-activedescendant")).toBeNull();

      await page.keyboard.press("Enter");
      await page.waitForSelector(".biz-drawer h2");
      const first = await grid.getAttribute("aria-activedescendant");
      expect(await page.getAttribute(`#${first}`, "aria-selected")).toBe("true");
      await page.keyboard.press("ArrowDown");
      await expect.poll(() => grid.getAttribute("aria-activedescendant")).not.toBe(first);
      const second = (await grid.getAttribute("aria-activedescendant"))!;
      expect(await page.textContent(".biz-drawer h2")).toBe(await page.textContent(`#${second} .biz-name a`));
      expect(await focused(page)).toMatch(/^div /);

      await page.keyboard.press("Escape");
      await page.waitForSelector(".biz-drawer", { state: "detached" });
      expect(await grid.getAttribute("aria-activedescendant")).toBeNull();
      expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("grid");
    });

    test("Ctrl+K takes focus, keeps Tab inside and gives focus back on Escape", async () => {
      await page.evaluate(() => (location.hash = "/businesses"));
      const grid = page.locator(".biz-list[role=grid]");
      await grid.focus();
      await page.keyboard.press("Control+k");
      await page.waitForSelector(".palette[aria-modal=true]");
      expect(await focused(page)).toBe("input");
      await page.keyboard.press("Shift+Tab");
      expect(await page.evaluate(() => !!document.activeElement?.closest(".palette"))).toBe(true);
      await page.keyboard.press("Escape");
      await page.waitForSelector(".palette", { state: "detached" });
      expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("grid");
    });
  });
});
