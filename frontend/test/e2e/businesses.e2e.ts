import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { auditFor, normaliseScoring, rankBusinesses, scoreBusiness, summaryFor, type ScoredBusiness } from "../../src/scoring/index.ts";
import type { WorkspaceDoc } from "../../src/store/document.ts";
import { scannedWorkspace } from "./business-fixture.ts";
import type { FakeHostLog } from "./fake-host.ts";
import { servedApp, type PageProblems } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();

const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;

/** The seeded workspace, plus one record whose addresses were tampered with. */
function seeded(): WorkspaceDoc {
  const doc = scannedWorkspace(ID, 300);
  const id = "g-mk_lyon-tampered";
  const tampered = {
    ...doc.businesses[doc.businessOrder[2]!]!, id, name: "Tampered Records", website: "javascript:alert(1)",
    google: { mapsUrl: "javascript:alert(2)", fetchedAt: 1 },
  };
  return { ...doc, businesses: { ...doc.businesses, [id]: tampered }, businessOrder: [...doc.businessOrder, id] };
}

function openApp(docText: string, hash: string): Promise<{ page: Page; problems: PageProblems }> {
  return openSeeded(app.session.context, { id: ID, email: EMAIL, docText, origin: app.server.origin, at: `/?nosplash#${hash}`, ready: ".layout" });
}

const hostLog = (page: Page) => page.evaluate(() => (window as unknown as { __fakeHost: { log: FakeHostLog } }).__fakeHost.log);
const rowIds = (page: Page) => page.$$eval(".biz-list .biz-row[data-id]", (rows) => rows.map((r) => (r as HTMLElement).dataset.id!));
const countText = (page: Page) => page.textContent(".biz-count");

describe("working the businesses of a scan", () => {
  const doc = seeded();
  const settings = normaliseScoring(doc.scoring);
  const all = Object.values(doc.businesses) as unknown as ScoredBusiness[];
  const ranked = rankBusinesses(all, settings, (b) => auditFor(doc, b)).map((b) => b.id);
  const tierOf = (b: ScoredBusiness) => summaryFor(b, settings, auditFor(doc, b)).tier;
  let page: Page;
  let problems: PageProblems;

  beforeAll(async () => {
    ({ page, problems } = await openApp(JSON.stringify(doc), "/businesses"));
    await page.waitForSelector(".biz-list .biz-row[data-id]");
    // A large workspace is listed at once and ranked in the background.
    await page.waitForFunction(() => !document.querySelector(".ranking-note"));
  });

  afterAll(async () => {
    await page?.close();
  });

  test("the list is ranked by opportunity and draws only the rows on screen", async () => {
    expect(await countText(page)).toBe("301 businesses");
    const shown = await rowIds(page);
    expect(shown.length).toBeLessThan(60);
    expect(shown.slice(0, 10)).toEqual(ranked.slice(0, 10));
    await page.screenshot({ path: `${SHOTS}businesses-list.png` });

    await page.$eval(".biz-list", (el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(async () => (await rowIds(page)).includes(ranked.at(-1)!)).toBe(true);
    await page.$eval(".biz-list", (el) => (el.scrollTop = 0));
    expect(problems).toEqual({ errors: [], violations: [] });
  });

  test.each<[string, string, (b: ScoredBusiness) => boolean]>([
    ["tier High", ".biz-filters button.chip:has-text('High')", (b) => tierOf(b) === "high"],
    ["no website", ".biz-filters button.chip:has-text('No website')", (b) => b.website === null && !(b.google as { socialPage?: string }).socialPage],
    ["site down", ".biz-filters button.chip:has-text('Site down')", (b) => (b.site as { ok?: boolean } | undefined)?.ok === false],
  ])("the %s filter shows exactly those businesses", async (_name, chip, wanted) => {
    await page.click(chip);
    const expected = ranked.filter((id) => wanted(doc.businesses[id] as unknown as ScoredBusiness));
    if (expected.length === 0) {
      await page.waitForSelector("text=No business matches these filters.");
    } else {
      await expect.poll(() => countText(page)).toBe(`${expected.length} of 301 businesses`);
      expect(await rowIds(page)).toEqual(expected.slice(0, (await rowIds(page)).length));
    }
    await page.click(chip);
    await expect.poll(() => countText(page)).toBe("301 businesses");
  });

  test("search finds a business by its website, whatever the case", async () => {
    await page.fill("input[name=search]", "SHOP17.EXAMPLE");
    await expect.poll(() => rowIds(page)).toEqual([doc.businessOrder[17]]);
    await page.click("text=Clear filters");
    await expect.poll(() => countText(page)).toBe("301 businesses");
  });

  test("a row opens the drawer with the score, its explanation and links that go to the browser", async () => {
    const id = doc.businessOrder[2]!;
    const b = doc.businesses[id]! as unknown as ScoredBusiness;
    await page.evaluate((i) => (location.hash = `/businesses/${i}`), id);
    await page.waitForSelector(".biz-drawer h2");
    expect(await page.textContent(".biz-drawer h2")).toBe(b.name);
    const report = scoreBusiness(b, settings, auditFor(doc, b));
    const drawer = (await page.textContent(".biz-drawer"))!;
    if (report.explanation) expect(drawer).toContain(report.explanation);
    for (const row of report.rows) expect(drawer).toContain(row.label);
    if (report.factsText) expect(drawer).toContain(report.factsText);
    expect(await page.textContent(".drawer-score")).toContain(String(report.score));
    await page.screenshot({ path: `${SHOTS}businesses-drawer.png` });

    await page.click(".biz-drawer a:has-text('Open listing')");
    await page.click(".biz-drawer a:has-text('Visit website')");
    await expect.poll(async () => (await hostLog(page)).opened).toEqual([(b.google as { mapsUrl: string }).mapsUrl, "https://www.shop2.example/"]);
    expect(page.url()).toContain(`#/businesses/${id}`);

    await page.keyboard.press("Escape");
    await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/businesses");
    expect(await page.$(".biz-drawer")).toBeNull();
  });

  test("addresses a listing should never hold are not made into links", async () => {
    await page.evaluate(() => (location.hash = "/businesses/g-mk_lyon-tampered"));
    await page.waitForSelector(".biz-drawer h2:has-text('Tampered Records')");
    const hrefs = await page.$$eval(".biz-drawer a", (as) => as.map((a) => a.getAttribute("href") ?? ""));
    expect(hrefs.filter((h) => !h.startsWith("#/"))).toEqual([]);
    await page.keyboard.press("Escape");
  });

  test("arrow keys move through the list with the drawer open", async () => {
    await page.$eval(".biz-list", (el) => (el.scrollTop = 0));
    await page.click(`.biz-row[data-id="${ranked[0]}"]`);
    await page.waitForSelector(".biz-drawer");
    await page.focus(".biz-list");
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => page.evaluate(() => location.hash)).toBe(`#/businesses/${ranked[1]}`);
    // The drawer follows the route on the next render.
    await expect.poll(() => page.textContent(".biz-drawer h2")).toBe(doc.businesses[ranked[1]!]!.name);
    await page.keyboard.press("Escape");
  });
});

describe("notes, tags and the star", () => {
  test("a deleted note comes back with the toast's Undo or with Ctrl+Z outside a text field", async () => {
    const doc = scannedWorkspace(ID, 10);
    const id = doc.businessOrder[3]!;
    const { page } = await openApp(JSON.stringify(doc), `/businesses/${id}`);
    await page.waitForSelector(".biz-drawer");
    for (const text of ["First call", "Second call"]) {
      await page.fill("textarea[name=note]", text);
      await page.click("button:has-text('Add note')");
    }
    const notes = () => page.$$eval(".biz-drawer .notes li p", (ps) => ps.map((p) => p.textContent));
    await expect.poll(notes).toEqual(["Second call", "First call"]);
    await page.click(".biz-drawer .notes li:has-text('First call') button:has-text('Delete')");
    await expect.poll(notes).toEqual(["Second call"]);
    expect(await page.textContent(".toast")).toContain("Note deleted");
    await page.click(".toast button:has-text('Undo')");
    await expect.poll(notes).toEqual(["Second call", "First call"]);
    await page.click(".biz-drawer .notes li:has-text('Second call') button:has-text('Delete')");
    await expect.poll(notes).toEqual(["First call"]);
    // Typing in the note field keeps Ctrl+Z for the field.
    await page.fill("textarea[name=note]", "draft");
    await page.press("textarea[name=note]", "Control+z");
    expect(await notes()).toEqual(["First call"]);
    await page.click(".biz-drawer h2");
    await page.keyboard.press("Control+z");
    await expect.poll(notes).toEqual(["Second call", "First call"]);
    await page.close();
  });

  test("are saved with the workspace and are there when it is opened again", async () => {
    const doc = scannedWorkspace(ID, 40);
    const id = doc.businessOrder[7]!;
    const first = await openApp(JSON.stringify(doc), `/businesses/${id}`);
    const page = first.page;
    await page.waitForSelector(".biz-drawer");
    await page.fill("textarea[name=note]", "Spoke to the owner. Call back Friday about booking.");
    await page.click("button:has-text('Add note')");
    await page.fill("input[name=tag]", "  call back ");
    await page.press("input[name=tag]", "Enter");
    await page.click(".star-toggle");
    await expect.poll(() => page.textContent(".notes")).toContain("Call back Friday");
    await page.evaluate(() => (window as unknown as { __fakeHost: { emit(e: string): void } }).__fakeHost.emit("store:flush"));
    await expect.poll(async () => (await hostLog(page)).calls.filter((c) => c.method === "StoreCloseReady")).toEqual([{ method: "StoreCloseReady", args: [""] }]);
    const saved = await page.evaluate((w) => (window as unknown as { __fakeHost: { doc(id: string): string } }).__fakeHost.doc(w), ID);
    expect(first.problems).toEqual({ errors: [], violations: [] });
    await page.close();

    const again = await openApp(saved, `/businesses/${id}`);
    await again.page.waitForSelector(".biz-drawer .notes");
    expect(await again.page.textContent(".biz-drawer .notes")).toContain("Spoke to the owner. Call back Friday about booking.");
    expect(await again.page.textContent(".biz-drawer .tag-row")).toContain("call back");
    expect(await again.page.getAttribute(".star-toggle", "aria-pressed")).toBe("true");
    // The star is a filter too.
    await again.page.click(".biz-filters button.chip:has-text('Starred')");
    await expect.poll(() => rowIds(again.page)).toEqual([id]);
    await again.page.close();
  });
});

describe("the pipeline from a business and from a scan", () => {
  const savedDoc = (page: Page) =>
    page.evaluate((w) => (window as unknown as { __fakeHost: { doc(id: string): string | undefined } }).__fakeHost.doc(w), ID).then((t) => (t ? JSON.parse(t) : null));

  test("the drawer adds a business, moves it with an undo, edits its value and takes it out again", async () => {
    const doc = scannedWorkspace(ID, 10);
    const id = doc.businessOrder[2]!;
    const { page, problems } = await openApp(JSON.stringify(doc), `/businesses/${id}`);
    await page.click(".biz-drawer button[name=add-lead]");
    await expect.poll(() => page.inputValue(".biz-drawer select[name=lead-stage]")).toBe("new");
    expect(await page.textContent(".toast")).toContain("Added to the pipeline");
    await page.selectOption(".biz-drawer select[name=lead-stage]", "contacted");
    await expect.poll(() => page.textContent(".biz-drawer .lead-history")).toContain("Contacted");
    await page.click(".biz-drawer h2");
    await page.keyboard.press("Control+z");
    await expect.poll(() => page.inputValue(".biz-drawer select[name=lead-stage]")).toBe("new");
    await page.fill(".biz-drawer input[name=lead-value]", "2500");
    await page.press(".biz-drawer input[name=lead-value]", "Tab");
    await expect.poll(async () => (await savedDoc(page))?.businesses[id]?.lead?.value, { timeout: 10_000 }).toBe(2500);
    await page.click(".biz-drawer button[name=remove-lead]");
    await page.waitForSelector(".biz-drawer button[name=add-lead]");
    await page.click(".toast:has-text('Removed from the pipeline') button:has-text('Undo')");
    await expect.poll(() => page.inputValue(".biz-drawer input[name=lead-value]")).toBe("2500");
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  test("a finished scan adds its high-opportunity businesses in one step", async () => {
    const doc = scannedWorkspace(ID, 30);
    const settings = normaliseScoring(doc.scoring);
    const high = Object.values(doc.businesses).filter((b) => summaryFor(b as unknown as ScoredBusiness, settings, auditFor(doc, b as unknown as ScoredBusiness)).tier === "high").map((b) => b.id);
    expect(high.length).toBeGreaterThan(0);
    const { page } = await openApp(JSON.stringify(doc), "/scans/sc_lyon");
    await page.waitForSelector("button[name=add-high]");
    expect(await page.textContent("button[name=add-high]")).toBe(`Add the ${high.length} high-opportunity businesses to the pipeline`);
    await page.click("button[name=add-high]");
    await page.waitForSelector("button[name=add-high]", { state: "detached" });
    await expect
      .poll(async () => Object.entries((await savedDoc(page))?.businesses ?? {}).filter(([, b]) => (b as { lead?: unknown }).lead).map(([k]) => k).sort(), { timeout: 10_000 })
      .toEqual([...high].sort());
    await page.close();
  });
});

describe("the interface language", () => {
  test("chosen in Settings, it applies at once to texts and numbers, and stays chosen", async () => {
    const { page } = await openApp(JSON.stringify(scannedWorkspace(ID, 12)), "/settings/appearance");
    await page.selectOption("select[name=language]", "fr");
    await expect.poll(() => page.getAttribute("html", "lang")).toBe("fr");
    await page.evaluate(() => (location.hash = "/businesses"));
    await page.waitForSelector(".biz-list .biz-row[data-id]");
    expect(await page.textContent("h1")).toBe("Entreprises");
    const cells = await page.$$eval(".biz-list .col-dist, .biz-list .col-rating", (els) => els.map((e) => e.textContent ?? ""));
    expect(cells.some((c) => /^\d+,\d\d km$/.test(c))).toBe(true);
    expect(cells.some((c) => /^\d,\d★$/.test(c))).toBe(true);
    expect(cells.some((c) => /\d\.\d/.test(c))).toBe(false);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("brindlemoor:prefs") ?? "{}").language)).toBe("fr");
    // Back to the computer's language (English here).
    await page.evaluate(() => (location.hash = "/settings/appearance"));
    await page.selectOption("select[name=language]", "system");
    await expect.poll(() => page.getAttribute("html", "lang")).toBe("en");
    await page.close();
  });
});

describe("scans and home", () => {
  test("the scans list leads to the businesses of a scan, and home shows the recent scan", async () => {
    const base = scannedWorkspace(ID, 25);
    // A scan the program was closed during: start-up marks it interrupted, and the list offers to retry it.
    const left = { ...base.scans[0]!, id: "sc_left", title: "Plumbers · Villeurbanne", status: "running", phase: "discovering", progress: 0.3, found: 0, analyzed: 0, newSinceSeen: 0, businessIds: [], createdAt: Date.now() - 120_000 };
    const doc = { ...base, scans: [left, ...base.scans] };
    const { page, problems } = await openApp(JSON.stringify(doc), "/dashboard");
    await page.waitForSelector(".dash-scan");
    expect(await page.$$eval(".dash-scan-main a", (as) => as.map((a) => a.textContent))).toEqual(["Plumbers · Villeurbanne", "Dentists, Restaurants +4 · Lyon"]);
    expect(await page.textContent(".stat[data-stat=discovered] .stat-value")).toBe("25");
    const settings = normaliseScoring(doc.scoring);
    const best = rankBusinesses(Object.values(doc.businesses) as unknown as ScoredBusiness[], settings, (b) => auditFor(doc, b)).slice(0, 5);
    await expect.poll(() => page.$$eval(".top-lead-main a", (as) => as.map((a) => a.textContent))).toEqual(best.map((b) => b.name));
    await page.screenshot({ path: `${SHOTS}dashboard.png` });

    await page.evaluate(() => (location.hash = "/scans"));
    await page.waitForSelector(".scan-card");
    await expect.poll(() => page.textContent(".scan-card[data-id=sc_left] .status-badge")).toBe("Failed");
    expect(await page.textContent(".scan-card[data-id=sc_left]")).toContain("The scan was interrupted");
    expect(await page.$(".scan-card[data-id=sc_left] button:has-text('Retry scan')")).not.toBeNull();
    expect(await page.textContent(".scan-card[data-id=sc_lyon] .status-badge")).toBe("Completed");
    await page.screenshot({ path: `${SHOTS}scans.png` });
    await page.click("text=View 25 businesses");
    await page.waitForSelector(".biz-filters .chip.removable");
    expect(await page.textContent(".biz-filters .chip.removable")).toContain("Found by: Dentists, Restaurants +4 · Lyon");
    expect(await countText(page)).toBe("25 businesses");
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  test("home counts a business once however many of today's scans found it", async () => {
    const base = scannedWorkspace(ID, 25);
    const again = (n: number) => ({ ...base.scans[0]!, id: `sc_again${n}`, completedAt: Date.now() - n * 60_000 });
    // Three scans of the same 25 businesses; the daily statistics add up per scan.
    const doc = { ...base, scans: [again(1), again(2), ...base.scans], stats: [{ ...(base.stats[0] as object), scans: 3, discovered: 75, highOpp: 24 }] };
    const { page } = await openApp(JSON.stringify(doc), "/dashboard");
    await page.waitForSelector(".dash-scan");
    expect(await page.textContent(".stat[data-stat=scans] .stat-value")).toBe("3");
    expect(await page.textContent(".stat[data-stat=discovered] .stat-value")).toBe("25");
    const settings = normaliseScoring(doc.scoring);
    const high = Object.values(doc.businesses).filter((b) => summaryFor(b as unknown as ScoredBusiness, settings, auditFor(doc, b as unknown as ScoredBusiness)).tier === "high").length;
    expect(high).toBeGreaterThan(0);
    await expect.poll(() => page.textContent(".stat[data-stat=high] .stat-value")).toBe(String(high));
    expect(await page.textContent(".stat[data-stat=high] .stat-week")).toBe(`${high} in the last 7 days`);
    await page.close();
  });

  test("an empty workspace offers a new scan", async () => {
    const { emptyDocument } = await import("../../src/store/document.ts");
    const { page } = await openApp(JSON.stringify(emptyDocument(ID, "Main", "en")), "/businesses");
    await page.waitForSelector(".biz-empty");
    await page.screenshot({ path: `${SHOTS}businesses-empty.png` });
    await page.click(".biz-empty a:has-text('New scan')");
    await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/scans/new");
    await page.close();
  });
});
