import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { formatDate, formatNumber } from "../../src/i18n/i18n.ts";
import { money } from "../../src/lib/money.ts";
import { board, pipelineValue, type Card } from "../../src/pipeline/board.ts";
import { addToPipeline, moveLead, pipelineEnv, updateLead } from "../../src/pipeline/operations.ts";
import type { Stage } from "../../src/pipeline/stages.ts";
import type { WorkspaceDoc } from "../../src/store/document.ts";
import { scannedWorkspace } from "./business-fixture.ts";
import { servedApp, type PageProblems } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();

const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const DAY = 24 * 60 * 60 * 1000;
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;
const LABELS = ["New lead", "Researching", "Contacted", "Proposal sent", "Won", "Lost"];

/** A scanned workspace with every business a lead: most still new, a few further on, one step overdue. */
function seeded(now: number): WorkspaceDoc {
  let doc = scannedWorkspace(ID, 320, now);
  const env = pipelineEnv(doc, now);
  doc = addToPipeline(doc, { businessIds: doc.businessOrder, at: now - 10 * DAY }, env);
  const moves: Array<[number, Stage]> = [[1, "researching"], [2, "researching"], [3, "contacted"], [4, "proposal"], [5, "won"], [6, "won"], [7, "lost"]];
  for (const [i, stage] of moves) doc = moveLead(doc, { businessId: doc.businessOrder[i]!, stage, at: now - 3 * DAY - i * 1000 }, env);
  doc = updateLead(doc, doc.businessOrder[3]!, { nextAt: now - 2 * DAY }, env);
  // Two leads of a project, which the project filter picks out.
  const businesses = { ...doc.businesses };
  for (const i of [2, 4]) {
    const b = businesses[doc.businessOrder[i]!]!;
    businesses[b.id] = { ...b, lead: { ...(b.lead as object), projectId: "pr_harbour" } };
  }
  return { ...doc, businesses, projects: [{ id: "pr_harbour", name: "Harbour" }] };
}

const STAGE_CYCLE: Stage[] = ["researching", "contacted", "proposal", "won", "lost"];

const heads = (page: Page) =>
  page.$$eval(".pipeline-col .col-head", (hs) => hs.map((h) => [h.querySelector(".col-label")!.textContent, h.querySelector(".col-count")!.textContent, h.querySelector(".col-sum")!.textContent]));
const cardsIn = (page: Page, stage: Stage) =>
  page.$$eval(`.pipeline-col[data-stage=${stage}] .lead-card`, (cs) => cs.map((c) => (c as HTMLElement).dataset.card!));
const focusedCard = (page: Page) => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.card ?? null);

describe("the pipeline board", () => {
  const now = Date.now();
  const doc = seeded(now);
  const id = (i: number) => doc.businessOrder[i]!;
  const name = (i: number) => doc.businesses[id(i)]!.name;
  let page: Page;
  let problems: PageProblems;

  beforeAll(async () => {
    ({ page, problems } = await openSeeded(app.session.context, { id: ID, email: EMAIL, docText: JSON.stringify(doc), origin: app.server.origin, at: "/?nosplash#/pipeline", ready: ".pipeline-board" }));
  });

  afterAll(async () => {
    await page?.close();
  });

  test("six columns in board order with their counts and sums, the two totals, and a screenful of cards", async () => {
    const columns = board(doc);
    expect(await heads(page)).toEqual(columns.map((c, i) => [LABELS[i], String(c.cards.length), money(c.cards.reduce((n, x) => n + x.lead.value, 0))]));
    expect(columns.map((c) => c.cards.length)).toEqual([313, 2, 1, 1, 2, 1]);
    const totals = pipelineValue(doc);
    expect(await page.textContent(".total-open")).toBe(`Open: ${money(totals.open)}`);
    expect(await page.textContent(".total-won")).toBe(`Won: ${money(totals.won)}`);
    const fresh = await cardsIn(page, "new");
    expect(fresh.length).toBeGreaterThan(0);
    expect(fresh.length).toBeLessThan(40);
    // The latest moved first: the lower index was moved later.
    expect(await cardsIn(page, "researching")).toEqual([id(1), id(2)]);
    expect(await cardsIn(page, "won")).toEqual([id(5), id(6)]);

    const overdue = page.locator(`[data-card="${id(3)}"] .lead-next`);
    expect(await overdue.getAttribute("class")).toContain("overdue");
    expect(await overdue.textContent()).toBe(`Review profile and qualifydue ${formatDate(now - 2 * DAY)}`);
    expect(await page.locator(`[data-card="${id(4)}"] .lead-next`).getAttribute("class")).not.toContain("overdue");
    expect(await page.textContent(`[data-card="${id(4)}"] .lead-days`)).toBe("3 days in this stage");
    // Closed deals have no next step to show.
    expect(await page.$(`[data-card="${id(5)}"] .lead-next`)).toBeNull();
    await page.screenshot({ path: `${SHOTS}pipeline-board.png` });
    expect(problems).toEqual({ errors: [], violations: [] });
  });

  test("a card opens the business's drawer beside the board, and closing it gives the card back its focus", async () => {
    await page.click(`[data-card="${id(4)}"] .lead-name`);
    await expect.poll(() => page.textContent(".biz-drawer h2")).toBe(name(4));
    expect(await page.$(".pipeline-board")).not.toBeNull();
    await page.screenshot({ path: `${SHOTS}pipeline-drawer.png` });
    await page.click(".biz-drawer button[aria-label=Close]");
    await expect.poll(() => page.$(".biz-drawer")).toBeNull();
    await expect.poll(() => focusedCard(page)).toBe(id(4));
  });

  test("Alt+→ moves the focused card one stage, says so, and Ctrl+Z takes it back", async () => {
    await page.focus(`[data-card="${id(2)}"]`);
    await page.keyboard.press("Alt+ArrowRight");
    await expect.poll(() => cardsIn(page, "contacted")).toEqual([id(2), id(3)]);
    expect(await cardsIn(page, "researching")).toEqual([id(1)]);
    await expect.poll(() => focusedCard(page)).toBe(id(2));
    const said = `${name(2)} moved to Contacted`;
    expect(await page.textContent("[data-said]")).toBe(said);
    await expect.poll(() => page.locator(".toast-text").last().textContent()).toBe(said);

    await page.keyboard.press("Control+z");
    await expect.poll(() => cardsIn(page, "researching")).toEqual([id(1), id(2)]);
    expect(await cardsIn(page, "contacted")).toEqual([id(3)]);
    expect(await page.textContent("[data-said]")).toBe(`${name(2)} moved back to Researching`);
    // Taken back within moments: the card is where it was, in its old place.
    expect((await heads(page)).map((h) => h[1])).toEqual(["313", "2", "1", "1", "2", "1"]);
  });

  test.each<[string, string, Stage, Stage]>([
    ["the arrows move focus, Enter opens and Escape closes", "ArrowDown", "researching", "researching"],
    ["a digit moves the card to that stage", "5", "researching", "won"],
  ])("%s", async (_case, key, from, to) => {
    await page.focus(`[data-card="${id(1)}"]`);
    await page.keyboard.press(key);
    if (from === to) {
      await expect.poll(() => focusedCard(page)).toBe(id(2));
      await page.keyboard.press("ArrowRight");
      await expect.poll(() => focusedCard(page)).toBe(id(3));
      await page.keyboard.press("Enter");
      await expect.poll(() => page.textContent(".biz-drawer h2")).toBe(name(3));
      await page.keyboard.press("Escape");
      await expect.poll(() => page.$(".biz-drawer")).toBeNull();
      await expect.poll(() => focusedCard(page)).toBe(id(3));
    } else {
      await expect.poll(() => cardsIn(page, to)).toEqual([id(1), id(5), id(6)]);
      await expect.poll(() => focusedCard(page)).toBe(id(1));
      expect(await page.$(`[data-card="${id(1)}"] .lead-due`)).toBeNull();
      await page.locator(".toast-action").last().click();
      await expect.poll(() => cardsIn(page, from)).toEqual([id(1), id(2)]);
      // Back from a closed stage, the lead has its due date again.
      expect(await page.textContent(`[data-card="${id(1)}"] .lead-due`)).toBe(`due ${formatDate(now + 2 * DAY)}`);
    }
  });

  test("the Move to… menu of a card moves it", async () => {
    await page.selectOption(`[data-card="${id(7)}"] select`, "proposal");
    await expect.poll(() => cardsIn(page, "proposal")).toEqual([id(7), id(4)]);
    expect(await cardsIn(page, "lost")).toEqual([]);
    await page.locator(".toast-action").last().click();
    await expect.poll(() => cardsIn(page, "lost")).toEqual([id(7)]);
  });

  test("a card dragged onto a column moves there and shows first; Escape or a short slip leaves it where it was", async () => {
    const centre = async (selector: string) => {
      const box = (await page.locator(selector).boundingBox())!;
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const from = await centre(`[data-card="${id(4)}"] .lead-name`);
    const won = await centre(".pipeline-col[data-stage=won] .col-list");

    // Escape cancels a drag under way.
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(won.x, won.y + 200, { steps: 8 });
    expect(await page.$(".lead-drag")).not.toBeNull();
    expect(await page.getAttribute(".pipeline-col.drop-target", "data-stage")).toBe("won");
    await page.keyboard.press("Escape");
    expect(await page.$(".lead-drag")).toBeNull();
    await page.mouse.up();
    expect(await cardsIn(page, "proposal")).toEqual([id(4)]);
    expect(await page.$(".pipeline-col.drop-target")).toBeNull();

    // Under the threshold a press stays a click.
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 2, from.y + 2);
    expect(await page.$(".lead-drag")).toBeNull();
    await page.mouse.up();
    await expect.poll(() => page.textContent(".biz-drawer h2")).toBe(name(4));
    await page.click(".biz-drawer button[aria-label=Close]");

    // A drop anywhere in the column, below its cards too.
    const target = await centre(".pipeline-col[data-stage=won] .col-list");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(target.x, target.y + 200, { steps: 8 });
    await page.mouse.up();
    await expect.poll(() => cardsIn(page, "won")).toEqual([id(4), id(5), id(6)]);
    expect(await page.$(".lead-drag")).toBeNull();
    expect(await page.$(".biz-drawer")).toBeNull();
    await expect.poll(() => page.locator(".toast-text").last().textContent()).toBe(`${name(4)} moved to Won`);
    await page.locator(".toast-action").last().click();
    await expect.poll(() => cardsIn(page, "proposal")).toEqual([id(4)]);
  });

  test("search finds every word of it in the name, whatever the case and accents", async () => {
    await page.fill(".pipeline-top input[name=search]", "CAFE 2");
    const matches = (name: string) => ["cafe", "2"].every((w) => name.toLowerCase().replace("é", "e").includes(w));
    const expected = board(doc).map((c) => c.cards.filter((x) => matches(x.business.name)).length);
    await expect.poll(async () => (await heads(page)).map((h) => h[1])).toEqual(expected.map(String));
    expect(expected.reduce((a, b) => a + b)).toBeGreaterThan(0);
    await page.fill(".pipeline-top input[name=search]", "");
    await expect.poll(async () => (await heads(page)).map((h) => h[1])).toEqual(["313", "2", "1", "1", "2", "1"]);
    expect(problems).toEqual({ errors: [], violations: [] });
  });

  test.each<[string, (page: Page) => Promise<unknown>, (c: Card) => boolean]>([
    ["overdue next step", (page) => page.click(".pipeline-top button.chip:has-text('Next step overdue')"), (c) => c.lead.nextAt !== undefined && c.lead.nextAt < Date.now()],
    ["category", (page) => page.click(".pipeline-cats button.chip:has-text('Bakery')"), (c) => c.business.category === "bakery"],
    ["project", (page) => page.selectOption(".pipeline-top select[name=project]", "pr_harbour"), (c) => c.lead.projectId === "pr_harbour"],
  ])("the %s filter shows exactly those leads, and clearing brings every lead back", async (_name, apply, wanted) => {
    await apply(page);
    const expected = board(doc).map((c) => String(c.cards.filter(wanted).length));
    await expect.poll(async () => (await heads(page)).map((h) => h[1])).toEqual(expected);
    expect(expected.some((n) => n !== "0")).toBe(true);
    await page.click(".pipeline-top button:has-text('Clear filters')");
    await expect.poll(async () => (await heads(page)).map((h) => h[1])).toEqual(["313", "2", "1", "1", "2", "1"]);
  });
});

describe("a large pipeline", () => {
  test("5,000 leads cost a screenful of cards per column", async () => {
    const now = Date.now();
    const scanned = scannedWorkspace(ID, 5000, now);
    // One lead made by the add, copied to every business and spread over the stages: adding 5,000 one by one would take long to seed.
    const template = addToPipeline(scanned, { businessIds: [scanned.businessOrder[0]!] }, pipelineEnv(scanned, now)).businesses[scanned.businessOrder[0]!]!.lead as object;
    const businesses = { ...scanned.businesses };
    scanned.businessOrder.forEach((bid, i) => {
      businesses[bid] = { ...businesses[bid]!, lead: { ...template, stage: i < 2500 ? STAGE_CYCLE[i % STAGE_CYCLE.length] : "new" } };
    });
    const doc = { ...scanned, businesses };
    const { page, problems } = await openSeeded(app.session.context, { id: ID, email: EMAIL, docText: JSON.stringify(doc), origin: app.server.origin, at: "/?nosplash#/pipeline", ready: ".pipeline-board .lead-card" });
    expect((await heads(page)).map((h) => h[1])).toEqual(board(doc).map((c) => formatNumber(c.cards.length)));
    for (const stage of ["new", ...STAGE_CYCLE] as Stage[]) expect((await cardsIn(page, stage)).length).toBeLessThan(40);
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  }, 60_000);
});

describe("an empty pipeline", () => {
  test("says how leads get there", async () => {
    const { page, problems } = await openSeeded(app.session.context, { id: ID, email: EMAIL, docText: JSON.stringify(scannedWorkspace(ID, 5)), origin: app.server.origin, at: "/?nosplash#/pipeline", ready: ".page .empty-state" });
    expect(await page.textContent(".empty-state")).toContain("from the scan's page");
    expect(await page.$$(".pipeline-col")).toHaveLength(0);
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });
});

describe("taking a move back", () => {
  test("a move back within 15 s takes the move back, history and activity included; at 15 s it is a move of its own", async () => {
    const now = Date.now();
    let doc = scannedWorkspace(ID, 8, now);
    doc = addToPipeline(doc, { businessIds: doc.businessOrder, at: now - DAY }, pipelineEnv(doc, now));
    const bid = doc.businessOrder[2]!;
    // The clock is the page's from the start, so the 15 s are counted on it and the saves wait for it.
    const { page, problems } = await openSeeded(app.session.context, {
      id: ID, email: EMAIL, docText: JSON.stringify(doc), origin: app.server.origin, at: "/?nosplash#/pipeline", ready: ".pipeline-board .lead-card",
      prepare: (p) => p.clock.install({ time: now }),
    });
    // From here the page's time moves only when the test moves it: a slow machine can't stretch the 15 s.
    await page.clock.pauseAt(now + 60_000);
    const stored = async () => {
      await page.clock.runFor(10_000);
      const saved = (await page.evaluate((id) => JSON.parse((window as unknown as { __fakeHost: { doc(id: string): string } }).__fakeHost.doc(id)), ID)) as WorkspaceDoc;
      const lead = saved.businesses[bid]!.lead as { stage: Stage; history: Array<{ stage: Stage }> };
      const moves = saved.activity.filter((a) => a.kind === "stage_changed" && a.businessId === bid).length;
      return { stage: lead.stage, history: lead.history.map((h) => h.stage), moves };
    };
    expect(await stored()).toEqual({ stage: "new", history: ["new"], moves: 0 });

    await page.focus(`[data-card="${bid}"]`);
    await page.keyboard.press("Alt+ArrowRight");
    await expect.poll(() => cardsIn(page, "researching")).toEqual([bid]);
    await page.clock.runFor(14_900);
    await page.focus(`[data-card="${bid}"]`);
    await page.keyboard.press("Alt+ArrowLeft");
    await expect.poll(() => cardsIn(page, "researching")).toEqual([]);
    expect(await stored()).toEqual({ stage: "new", history: ["new"], moves: 0 });

    await page.focus(`[data-card="${bid}"]`);
    await page.keyboard.press("Alt+ArrowRight");
    await expect.poll(() => cardsIn(page, "researching")).toEqual([bid]);
    await page.clock.runFor(15_000);
    await page.focus(`[data-card="${bid}"]`);
    await page.keyboard.press("Alt+ArrowLeft");
    await expect.poll(() => cardsIn(page, "researching")).toEqual([]);
    expect(await stored()).toEqual({ stage: "new", history: ["new", "researching", "new"], moves: 2 });
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });
});
