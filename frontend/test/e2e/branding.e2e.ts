import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { emptyDocument } from "../../src/store/document.ts";
import type { Definition } from "../../src/store/local-keys.ts";
import { servedApp } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();

const ID = "ws_main_brand";
const EMAIL = "ann@harbour.example";
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;

const pressed = (page: Page) => page.$$eval(".swatch[aria-pressed='true']", (els) => els.map((el) => (el as HTMLElement).dataset.colour));

/** The branding of this workspace as kept in local storage and in the host's storage record. */
async function kept(page: Page): Promise<unknown[]> {
  const [local, record] = await page.evaluate(() => [
    localStorage.getItem("brindlemoor:workspaces"),
    (window as unknown as { __fakeHost: { doc(id: string): string | undefined } }).__fakeHost.doc("_storage"),
  ]);
  const find = (defs: Definition[]) => defs.find((d) => d.def.id === ID)?.def.branding;
  return [find(JSON.parse(local ?? "[]") as Definition[]), find((JSON.parse(record ?? "{}") as { custom?: Definition[] }).custom ?? [])];
}

describe("branding in the workspace settings", () => {
  test("the agency's name, logo text, accent and currency are kept at once and still shown after leaving the page", async () => {
    const { page, problems } = await openSeeded(app.session.context, {
      id: ID, email: EMAIL, docText: JSON.stringify(emptyDocument(ID, "Main", "en")), origin: app.server.origin,
      at: "/?nosplash#/settings/workspace", ready: ".branding",
    });
    expect(await page.getAttribute("input[name='agency-name']", "placeholder")).toBe("Main");
    expect(await pressed(page)).toEqual([]);
    expect(await page.inputValue("select[name='currency']")).toBe("USD");

    await page.fill("input[name='agency-name']", "  Harbour   Web  ");
    await page.fill("input[name='logo-text']", "HW");
    // The swatches are reached and chosen from the keyboard.
    await page.focus("input[name='logo-text']");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.colour)).toBe("#007aff");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await expect.poll(() => pressed(page)).toEqual(["#34c759"]);
    await page.selectOption("select[name='currency']", "EUR");
    await page.waitForSelector(".branding .hint:has-text('€1,200')");
    expect(await page.inputValue("input[name='agency-name']")).toBe("Harbour Web");
    const branding = { agencyName: "Harbour Web", logoText: "HW", accent: "#34c759", currency: "EUR" };
    await expect.poll(() => kept(page)).toEqual([branding, branding]);
    await page.screenshot({ path: `${SHOTS}branding-settings.png`, fullPage: true });

    await page.click("a.nav-link[href='#/dashboard']");
    await page.waitForSelector(".branding", { state: "detached" });
    await page.goBack();
    await page.waitForSelector(".branding");
    expect(await page.inputValue("input[name='agency-name']")).toBe("Harbour Web");
    expect(await page.inputValue("input[name='logo-text']")).toBe("HW");
    expect(await page.inputValue("select[name='currency']")).toBe("EUR");
    expect(await pressed(page)).toEqual(["#34c759"]);
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });
});
