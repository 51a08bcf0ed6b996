import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { addToPipeline, pipelineEnv, updateLead } from "../../src/pipeline/operations.ts";
import type { WorkspaceDoc } from "../../src/store/document.ts";
import { scannedWorkspace } from "./business-fixture.ts";
import type { FakeHostLog } from "./fake-host.ts";
import { servedApp, type PageProblems } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();

const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const DAY = 24 * 60 * 60 * 1000;
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;
const OUTCOMES = ["no_answer", "voicemail", "not_now", "interested", "meeting", "not_interested", "wrong_number"];

/** Twelve leads, the fourth overdue, a website offer and a reviews offer to pitch. */
function seeded(now: number): WorkspaceDoc {
  let doc = scannedWorkspace(ID, 12, now);
  const env = pipelineEnv(doc, now);
  doc = addToPipeline(doc, { businessIds: doc.businessOrder }, env);
  doc = updateLead(doc, doc.businessOrder[3]!, { nextAt: now - DAY }, env);
  const offer = {
    id: "of_site", name: "Website in a week", icon: "✨", description: "", color: "#007aff", includes: [], billing: "one_time", price: 2400,
    paymentOptions: [{ id: "po_full", kind: "full" }, { id: "po_six", kind: "installments", count: 6 }], goals: ["website"], uses: 0, archived: false, createdAt: now, updatedAt: now,
  };
  // Pitched for a reviews gap; listed second, so a dialog that ignored the pitched offer would start on the other.
  const care = { ...offer, id: "of_care", name: "Review care", billing: "monthly", price: 199, paymentOptions: [{ id: "po_month", kind: "monthly", months: 0 }], goals: ["reviews"] };
  return { ...doc, members: [{ id: "me", name: "Ann Harbour" }], offers: [offer, care] };
}

const hostLog = (page: Page) => page.evaluate(() => (window as unknown as { __fakeHost: { log: FakeHostLog } }).__fakeHost.log);
const checked = (page: Page) => page.$$eval(".call-choice[aria-checked=true]", (els) => els.map((e) => (e as HTMLElement).dataset.outcome));
const heading = (page: Page) => page.textContent(".call-head h2");

describe("call mode", () => {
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

  test("a pipeline card's Call opens the business with its brief in reading order", async () => {
    await page.click(`[data-card="${id(2)}"] .lead-call`);
    await expect.poll(() => heading(page)).toBe(name(2));
    expect(page.url()).toContain(`#/call?business=${id(2)}`);
    expect(await page.$$eval(".call-step h3", (hs) => hs.map((h) => h.textContent))).toEqual(["Open with", "Talking points", "Offer to pitch", "If they say", "How to close"]);
    expect(await page.textContent(".call-opener")).toMatch(/^Hi, it’s Ann from Main\. .+ Do you have two minutes\?$/);
    expect(await page.textContent(".call-offer-name")).toContain("Review care");
    // The overdue lead leads the queue.
    expect(await page.textContent(".call-queue li:first-child .call-queue-name")).toBe(name(3));
    await page.screenshot({ path: `${SHOTS}call-mode.png`, fullPage: true });
    // A proposal of the pitched offer is one click away.
    await page.click(".call-offer button[name=new-proposal]");
    expect(await page.inputValue(".new-proposal select[name=proposal-offer]")).toBe("of_care");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".new-proposal", { state: "detached" });
  });

  test("the phone number is dialled through the desktop host", async () => {
    const phone = String(doc.businesses[id(2)]!.phone);
    await page.click(".call-phone");
    await expect.poll(async () => (await hostLog(page)).opened).toEqual([`tel:${phone.replace(/\D/g, "")}`]);
    expect(page.url()).toContain("#/call?business=");
  });

  test("keys 1–7 pick the outcomes, Ctrl+Enter saves, and Undo takes everything back", async () => {
    for (const [i, outcome] of OUTCOMES.entries()) {
      await page.keyboard.press(String(i + 1));
      expect(await checked(page)).toEqual([outcome]);
    }
    await page.keyboard.press("2");
    await page.fill("textarea[name=call-notes]", "Left a message with the front desk");
    await page.keyboard.press("Control+Enter");
    await expect.poll(() => page.locator(".toast-text").last().textContent()).toBe(`Voicemail logged for ${name(2)}`);
    expect(await page.locator(".toast-description").last().textContent()).toBe(`Moved to Contacted · Task: Send ${name(2)} a follow-up email after the voicemail`);
    await expect.poll(() => page.textContent(".call-title p")).toContain("Contacted");
    expect(await page.textContent(".call-reached")).toBe("reached 0 of 1");
    expect(await checked(page)).toEqual([]);

    await page.locator(".toast-action").last().click();
    await expect.poll(() => page.$(".call-past")).toBeNull();
    expect(await page.textContent(".call-title p")).toContain("New lead");
    expect(await page.textContent(".call-head")).toContain("Not called yet");
  });

  test("a meeting offers its times, and the task shows on Today", async () => {
    await page.keyboard.press("5");
    await page.locator(".call-meeting .chip").nth(1).click();
    await page.click("button:has-text('Save outcome')");
    await expect.poll(() => page.locator(".toast-text").last().textContent()).toBe(`Meeting booked logged for ${name(2)}`);
    expect(await page.textContent(".call-reached")).toBe("reached 1 of 1");
    await page.goto(`${app.server.origin}/?nosplash#/today`);
    await page.waitForSelector(".task-list");
    expect(await page.textContent(".task-list")).toContain(`Send ${name(2)} the agenda and a calendar invite`);
    expect(await page.textContent(".task-list")).toContain("High priority");
    await page.goBack();
    await expect.poll(() => heading(page)).toBe(name(2));
  });

  test("N goes to the next lead not called yet, starting with the overdue one", async () => {
    await page.keyboard.press("n");
    await expect.poll(() => heading(page)).toBe(name(3));
    expect(page.url()).toContain(`#/call?business=${id(3)}`);
    await page.keyboard.press("n");
    await expect.poll(() => heading(page)).not.toBe(name(3));
    expect(await heading(page)).not.toBe(name(2));
    expect(problems).toEqual({ errors: [], violations: [] });
  });
});
