import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { addToPipeline, pipelineEnv } from "../../src/pipeline/operations.ts";
import { auditFor, normaliseScoring, rankBusinesses, type ScoredBusiness } from "../../src/scoring/index.ts";
import type { WorkspaceDoc } from "../../src/store/document.ts";
import { scannedWorkspace } from "./business-fixture.ts";
import { servedApp, type PageProblems } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();

const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;

const ranked = (doc: WorkspaceDoc) =>
  rankBusinesses(Object.values(doc.businesses) as unknown as ScoredBusiness[], normaliseScoring(doc.scoring), (b) => auditFor(doc, b)).map((b) => b.id);

/** Thirty businesses of a scan; the second best is a lead already. */
function seeded(): WorkspaceDoc {
  const doc = scannedWorkspace(ID, 30);
  return addToPipeline(doc, { businessIds: [ranked(doc)[1]!] }, pipelineEnv(doc, Date.now()));
}

const box = (id: string) => `.biz-row[data-id="${id}"] .col-pick input`;
const picked = (page: Page) => page.$$eval(".biz-list .biz-row[data-id]", (rows) => rows.filter((r) => (r.querySelector(".col-pick input") as HTMLInputElement).checked).map((r) => (r as HTMLElement).dataset.id!));
const barText = (page: Page) => page.textContent(".biz-selection .sel-count");
const addButton = (page: Page) => page.$eval("button[name=add-selected]", (b) => [b.textContent, (b as HTMLButtonElement).disabled] as const);
const newLeads = (page: Page) => page.$$eval(".pipeline-col[data-stage=new] .lead-card", (cs) => cs.map((c) => (c as HTMLElement).dataset.card!).sort());

describe("picking businesses of the list", () => {
  const doc = seeded();
  const order = ranked(doc);
  const lead = order[1]!;
  let page: Page;
  let problems: PageProblems;

  beforeAll(async () => {
    ({ page, problems } = await openSeeded(app.session.context, { id: ID, email: EMAIL, docText: JSON.stringify(doc), origin: app.server.origin, at: "/?nosplash#/businesses", ready: ".biz-list .biz-row[data-id]" }));
    await page.waitForFunction(() => !document.querySelector(".ranking-note"));
  });

  afterAll(async () => {
    await page?.close();
  });

  test("a click and a Shift-click pick three rows, and the two that are not leads yet are added in one step that Undo takes back", async () => {
    const top = order.slice(0, 3);
    await expect.poll(async () => (await page.$$eval(".biz-list .biz-row[data-id]", (rows) => rows.slice(0, 3).map((r) => (r as HTMLElement).dataset.id)))).toEqual(top);
    expect(await page.getAttribute(box(top[0]!), "aria-label")).toBe(`Select ${doc.businesses[top[0]!]!.name}`);

    await page.click(box(top[0]!));
    await page.click(box(top[2]!), { modifiers: ["Shift"] });
    await expect.poll(() => picked(page)).toEqual(top);
    expect(await barText(page)).toBe("3 businesses selected · 1 already in the pipeline");
    expect(await addButton(page)).toEqual(["Add to pipeline (2)", false]);
    // Picking never opens a business.
    expect(await page.$(".biz-drawer")).toBeNull();
    await page.screenshot({ path: `${SHOTS}businesses-selection.png` });

    await page.click("button[name=add-selected]");
    await expect.poll(() => page.locator(".toast-text").last().textContent()).toBe("Added 2 businesses to the pipeline");
    await expect.poll(() => addButton(page)).toEqual(["Add to pipeline (0)", true]);

    await page.evaluate(() => (location.hash = "/pipeline"));
    await page.waitForSelector(".pipeline-board");
    await expect.poll(() => newLeads(page)).toEqual([...top].sort());
    await page.click(".toast:has-text('Added 2 businesses to the pipeline') button:has-text('Undo')");
    // The lead that was there before stays.
    await expect.poll(() => newLeads(page)).toEqual([lead]);

    // The rows stay picked while away, and the two can be added again.
    await page.evaluate(() => (location.hash = "/businesses"));
    await page.waitForSelector(".biz-list .biz-row[data-id]");
    await expect.poll(() => addButton(page)).toEqual(["Add to pipeline (2)", false]);
    await page.keyboard.press("Escape");
    await expect.poll(() => picked(page)).toEqual([]);
    expect(await page.$("button[name=add-selected]")).toBeNull();
    expect(problems).toEqual({ errors: [], violations: [] });
  });

  test("Ctrl-click flips a row without opening it; a plain click opens it; Space picks the open row; Escape closes, then lets go", async () => {
    const [a, b] = [order[4]!, order[5]!];
    await page.click(`.biz-row[data-id="${a}"] .col-name`, { modifiers: ["Control"] });
    await expect.poll(() => picked(page)).toEqual([a]);
    expect(await page.$(".biz-drawer")).toBeNull();

    await page.click(`.biz-row[data-id="${b}"] .col-name`);
    await expect.poll(() => page.textContent(".biz-drawer h2")).toBe(doc.businesses[b]!.name);
    expect(await picked(page)).toEqual([a]);
    await page.focus(".biz-list");
    await page.keyboard.press(" ");
    await expect.poll(() => picked(page)).toEqual([a, b]);

    await page.click(`.biz-row[data-id="${a}"] .col-name`, { modifiers: ["Control"] });
    await expect.poll(() => picked(page)).toEqual([b]);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.$(".biz-drawer")).toBeNull();
    expect(await picked(page)).toEqual([b]);
    await page.keyboard.press("Escape");
    await expect.poll(() => picked(page)).toEqual([]);
  });

  test("Select all shown takes the rows a filter shows, and a filter that hides them lets them go", async () => {
    const bare = order.filter((id) => {
      const b = doc.businesses[id]! as { website?: unknown; google?: { socialPage?: string } };
      return b.website === null && !b.google?.socialPage;
    });
    expect(bare.length).toBeGreaterThan(1);
    await page.click(".biz-filters button.chip:has-text('No website')");
    await expect.poll(() => page.textContent(".biz-count")).toBe(`${bare.length} of 30 businesses`);
    await page.click("button[name=select-shown]");
    await expect.poll(() => barText(page)).toBe(`${bare.length} businesses selected`);
    expect(await picked(page)).toEqual(bare);
    expect(await addButton(page)).toEqual([`Add to pipeline (${bare.length})`, false]);
    expect(await page.$eval("button[name=select-shown]", (el) => (el as HTMLButtonElement).disabled)).toBe(true);

    // Every business shown again: only the picked ones stay picked.
    await page.click(".biz-filters button.chip:has-text('No website')");
    await expect.poll(() => page.textContent(".biz-count")).toBe("30 businesses");
    expect(await barText(page)).toBe(`${bare.length} businesses selected`);

    // A filter none of them passes lets them all go, and they stay let go once it is cleared.
    await page.click(".biz-filters button.chip:has-text('Site down')");
    await expect.poll(() => page.$("button[name=add-selected]")).toBeNull();
    await page.click(".biz-filters button.chip:has-text('Site down')");
    await expect.poll(() => page.textContent(".biz-count")).toBe("30 businesses");
    expect(await page.$("button[name=add-selected]")).toBeNull();
    expect(await picked(page)).toEqual([]);
    expect(problems).toEqual({ errors: [], violations: [] });
  });
});
