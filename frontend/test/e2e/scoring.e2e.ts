import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { emptyDocument } from "../../src/store/document.ts";
import { SCORING } from "../../src/scoring/constants.ts";
import { servedApp, type PageProblems } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();

const ID = "ws_main_score";
const EMAIL = "ann@harbour.example";
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;

function openSettings(scoring: unknown): Promise<{ page: Page; problems: PageProblems }> {
  const doc = { ...emptyDocument(ID, "Main", "en"), scoring };
  return openSeeded(app.session.context, {
    id: ID, email: EMAIL, docText: JSON.stringify(doc), origin: app.server.origin, at: "/?nosplash#/settings/scoring", ready: ".scoring-settings",
  });
}

/** The scoring settings as last saved through the host. */
async function saved(page: Page): Promise<Record<string, unknown> | null> {
  const text = await page.evaluate((id) => (window as unknown as { __fakeHost: { doc(id: string): string | undefined } }).__fakeHost.doc(id), ID);
  return text ? (JSON.parse(text) as { scoring: Record<string, unknown> }).scoring : null;
}

async function slide(page: Page, name: string, value: number): Promise<void> {
  await page.$eval(`input[name="${name}"]`, (el, v) => {
    const input = el as HTMLInputElement;
    input.value = String(v);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
}

/** Saves are spaced a few seconds apart. */
const SAVING = { timeout: 15_000, interval: 250 };

const shown = (page: Page, name: string) => page.textContent(`output[for="${name}"]`);

describe("scoring settings", () => {
  test("stored values out of range are shown clamped; weights, presets, thresholds and reset are saved", async () => {
    const { page, problems } = await openSettings({ preset: "custom", weights: { seo: 9, demand: "lots" }, highAt: "high" });
    expect(await shown(page, "weight-seo")).toBe("3.0");
    expect(await shown(page, "weight-demand")).toBe("0.9");
    expect(await shown(page, "high-at")).toBe("60");

    await page.click("button:has-text('Local SEO')");
    await expect.poll(async () => (await saved(page))?.preset, SAVING).toBe("seo");
    expect((await saved(page))!.weights).toEqual(SCORING.presets.seo.weights);

    await slide(page, "weight-website", 2.5);
    expect(await shown(page, "weight-website")).toBe("2.5");
    await expect.poll(async () => saved(page), SAVING).toMatchObject({ preset: "custom", weights: { ...SCORING.presets.seo.weights, website: 2.5 } });

    await slide(page, "medium-at", 48);
    await slide(page, "high-at", 50);
    expect(await shown(page, "high-at")).toBe("53");
    expect(await shown(page, "medium-at")).toBe("45");
    await expect.poll(async () => saved(page), SAVING).toMatchObject({ highAt: 53, mediumAt: 45 });
    await page.screenshot({ path: `${SHOTS}scoring-settings.png`, fullPage: true });

    await page.click("button:has-text('Reset to defaults')");
    await page.waitForSelector(".toast:has-text('Scoring reset to Balanced')");
    await expect.poll(async () => saved(page), SAVING).toEqual({ preset: "balanced", weights: SCORING.presets.balanced.weights, highAt: 60, mediumAt: 40 });
    expect(problems.errors).toEqual([]);
    await page.close();
  });
});
