import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import type { OfferRecord } from "../../src/offers/types.ts";
import type { WorkspaceDoc } from "../../src/store/document.ts";
import { scannedWorkspace } from "./business-fixture.ts";
import { servedApp, type PageProblems } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();

const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;

function offer(id: string, over: Partial<OfferRecord>): OfferRecord {
  return {
    id, name: id, icon: "🌐", description: "", color: "#007aff", includes: [], billing: "one_time", price: 2400,
    paymentOptions: [{ id: `${id}_full`, kind: "full" }], goals: ["website"], uses: 0, archived: false, createdAt: 1, updatedAt: 1, ...over,
  };
}

/** Two offers, the first used by a proposal; a hostile name on the second stays text. */
function seeded(now: number): WorkspaceDoc {
  const doc = scannedWorkspace(ID, 6, now);
  const site = offer("of_site", {
    name: "Website rebuild", description: "A fast five-page site that takes bookings.", includes: ["Five pages", "Booking button"], uses: 3,
    paymentOptions: [{ id: "po_full", kind: "full", discountPct: 5 }, { id: "po_inst", kind: "installments", count: 6 }, { id: "po_dep", kind: "deposit", depositPct: 50 }],
    goals: ["website", "booking"],
  });
  const care = offer("of_care", {
    name: "<img src=x onerror=alert(1)> Local care", icon: "📍", billing: "monthly", price: 649, setupFee: 990, color: "#34c759",
    paymentOptions: [{ id: "po_m", kind: "monthly", months: 12 }, { id: "po_pre", kind: "full", months: 12, discountPct: 10 }], goals: ["seo", "reviews"],
  });
  const proposal = { id: "pr_1", businessId: doc.businessOrder[0]!, offerId: "of_site", optionId: "po_inst", title: "Website for Dentist 0", status: "sent" };
  return { ...doc, offers: [site, care] as unknown as WorkspaceDoc["offers"], proposals: [proposal] };
}

const cardNames = (page: Page) => page.$$eval(".offer-card .offer-name", (ns) => ns.map((n) => n.textContent));
const alertText = (page: Page) => page.textContent(".offer-editor [role=alert]");

describe("the offers page", () => {
  let page: Page;
  let problems: PageProblems;
  const dialogs: string[] = [];

  beforeAll(async () => {
    ({ page, problems } = await openSeeded(app.session.context, {
      id: ID, email: EMAIL, docText: JSON.stringify(seeded(Date.now())), origin: app.server.origin, at: "/?nosplash#/offers", ready: ".offer-cards",
      prepare: async (p) => {
        p.on("dialog", (d) => {
          dialogs.push(d.message());
          void d.dismiss();
        });
      },
    }));
    await page.setViewportSize({ width: 1280, height: 900 });
  });

  afterAll(async () => {
    await page?.close();
  });

  test("cards show each offer with its price, billing, goals, uses and quotes", async () => {
    expect(await cardNames(page)).toEqual(["Website rebuild", "<img src=x onerror=alert(1)> Local care"]);
    const site = await page.textContent(".offer-card[data-offer=of_site]");
    for (const text of ["$2,400", "One-time project", "Website", "Online booking", "Sent in 3 proposals", "6 payments", "6 × $400", "$1,200 now · $1,200 at launch"]) expect(site).toContain(text);
    const care = await page.textContent(".offer-card[data-offer=of_care]");
    for (const text of ["$649/mo", "Monthly service", "Local SEO", "12-month plan", "Pay 12 months upfront"]) expect(care).toContain(text);
    await page.screenshot({ path: `${SHOTS}offers-list.png`, fullPage: true });
  });

  test("each validation text, then a new offer saved first with its quote", async () => {
    await page.click("button[name=new-offer]");
    await page.waitForSelector(".offer-editor");
    expect(await page.inputValue("input[name=offer-name]")).toBe("New offer");
    await page.screenshot({ path: `${SHOTS}offers-editor.png`, fullPage: true });

    await page.fill("input[name=offer-name]", "  ");
    await page.click("button[name=save-offer]");
    expect(await alertText(page)).toBe("Give the offer a name.");
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).name)).toBe("offer-name");

    await page.fill("input[name=offer-name]", "Review kit");
    await page.fill("input[name=offer-price]", "0");
    await page.click("button[name=save-offer]");
    expect(await alertText(page)).toBe("Enter a price above zero.");

    await page.fill("input[name=offer-price]", "900");
    while (await page.$("button[name=remove-option]")) await page.click("button[name=remove-option]");
    await page.click("button[name=save-offer]");
    expect(await alertText(page)).toBe("Add at least one way to pay.");

    await page.selectOption("select[name=option-kind]", "deposit");
    await page.click("button[name=add-option]");
    expect(await page.textContent(".quote-preview")).toContain("$450 to start, then $450 when it goes live");
    await page.click("button[name=save-offer]");
    await page.waitForSelector(".offer-cards");
    expect(await page.evaluate(() => location.hash)).toBe("#/offers");
    expect((await cardNames(page))[0]).toBe("Review kit");
    expect(await page.textContent(".offer-card:first-child")).toContain("$450 now · $450 at launch");
  });

  describe("leaving unsaved changes", () => {
    const editor = "#/offers?edit=of_site";
    beforeAll(async () => {
      await page.click(".offer-card[data-offer=of_site] button[name=edit]");
      await page.waitForSelector(".offer-editor");
      await page.screenshot({ path: `${SHOTS}offers-editor-saved.png`, fullPage: true });
      await page.fill("input[name=offer-name]", "Website rebuild, changed");
    });

    test.each([
      ["a link in the side bar", (p: Page) => p.click("a.nav-link[href='#/pipeline']")],
      ["a typed address", (p: Page) => p.evaluate(() => void (location.hash = "#/dashboard"))],
      ["the editor's Cancel", (p: Page) => p.click("button[name=cancel]")],
    ])("refused after %s: the editor and its address stay", async (_name, leave) => {
      await leave(page);
      await page.waitForSelector(".confirm >> text=Discard your changes?");
      expect(await page.textContent(".confirm")).toContain("This offer hasn’t been saved.");
      await page.click(".confirm .confirm-cancel");
      await page.waitForSelector(".confirm", { state: "detached" });
      expect(await page.inputValue("input[name=offer-name]")).toBe("Website rebuild, changed");
      expect(await page.evaluate(() => location.hash)).toBe(editor);
    });

    test("accepted: the page is left and nothing was saved", async () => {
      await page.click("a.nav-link[href='#/pipeline']");
      await page.click(".confirm button[name=discard-offer]");
      await page.waitForFunction(() => location.hash === "#/pipeline");
      await page.evaluate(() => void (location.hash = "#/offers"));
      await page.waitForSelector(".offer-cards");
      expect(await cardNames(page)).toContain("Website rebuild");
    });
  });

  test("duplicate: a copy first, never used, with the same quotes", async () => {
    await page.click(".offer-card[data-offer=of_site] button[name=duplicate]");
    await page.waitForSelector(".offer-card:first-child >> text=Website rebuild (copy)");
    const copy = await page.textContent(".offer-card:first-child");
    expect(copy).toContain("Not sent yet");
    expect(copy).toContain("6 × $400");
    expect(await page.textContent(".offer-card[data-offer=of_site]")).toContain("Sent in 3 proposals");
  });

  test("archive moves a card to the archived view, and Undo brings it back", async () => {
    await page.click(".offer-card[data-offer=of_care] button[name=archive]");
    await page.waitForSelector(".offer-card[data-offer=of_care]", { state: "detached" });
    await page.click("button[name=show-archived]");
    await page.waitForSelector(".offer-card[data-offer=of_care] button[name=unarchive]");
    await page.click(".toast:has-text('Offer archived') button:has-text('Undo')");
    await page.waitForSelector(".offer-card[data-offer=of_care]", { state: "detached" });
    await page.click("button[name=show-active]");
    await page.waitForSelector(".offer-card[data-offer=of_care]");
  });

  test("deleting an offer a proposal uses offers to archive it instead", async () => {
    await page.click(".offer-card[data-offer=of_site] button[name=delete]");
    await page.waitForSelector(".confirm >> text=A proposal uses this offer");
    await page.click(".confirm button[name=archive-instead]");
    await page.waitForSelector(".offer-card[data-offer=of_site]", { state: "detached" });
    await page.click("button[name=show-archived]");
    await page.waitForSelector(".offer-card[data-offer=of_site]");
    await page.click("button[name=show-active]");
  });

  test("nothing raised a dialog, an error or a policy violation", () => {
    expect(dialogs).toEqual([]);
    expect(problems.errors).toEqual([]);
    expect(problems.violations).toEqual([]);
  });
});
