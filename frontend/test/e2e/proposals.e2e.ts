// Proposals in the built interface: the intro sanitiser in Chromium, the life
// of a proposal from the business drawer to a won lead and back, the client
// preview, and the exported page read back as its reader gets it.

import { mkdirSync, writeFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { chromium, type Page } from "playwright-core";
import { afterAll, describe, expect, test } from "vitest";
import type { WorkspaceDoc } from "../../src/store/document.ts";
import { signIn } from "./accounts.ts";
import { scannedWorkspace } from "./business-fixture.ts";
import { servedApp } from "./harness.ts";
import { pageCount, pdfText, savePngPages } from "./pdf-reader.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();
const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;
const HOSTILE = `Bob & <Sons> <img src=x onerror="alert(1)">`;
const BID = "g-mk_lyon-place00002";
const NOW = Date.now();

type Host = { __fakeHost: { doc(id: string): string; log: { opened: string[] } }; __exported: Array<{ name: string; html: string }>; __dialogs: number };

const saved = (page: Page): Promise<WorkspaceDoc> => page.evaluate((id) => JSON.parse((window as unknown as Host).__fakeHost.doc(id)), ID);

async function savedWhen(page: Page, ok: (doc: WorkspaceDoc) => boolean): Promise<WorkspaceDoc> {
  for (let i = 0; i < 100; i++) {
    const doc = await saved(page);
    if (ok(doc)) return doc;
    await page.waitForTimeout(50);
  }
  throw new Error("the workspace was never saved in that state");
}

const proposalOf = (doc: WorkspaceDoc, id: string) => (doc.proposals ?? []).find((p) => p.id === id);
const stageOf = (doc: WorkspaceDoc) => (doc.businesses[BID]!.lead as { stage?: string } | null)?.stage ?? null;

function proposal(id: string, intro: string, over: Record<string, unknown> = {}) {
  return {
    id, businessId: BID, offerId: "of_site", optionId: "po_inst", title: `Website for ${HOSTILE}`, intro, includeAudit: false, includeDiagnosis: true,
    status: "draft", createdAt: NOW, updatedAt: NOW, validUntil: NOW + 30 * 86_400_000, lang: "en", ...over,
  };
}

function workspace(proposals: unknown[] = []): WorkspaceDoc {
  const doc = scannedWorkspace(ID, 6, NOW);
  const b = doc.businesses[BID]!;
  return {
    ...doc,
    members: [{ id: "me", name: "Ann Lee" }],
    businesses: { ...doc.businesses, [BID]: { ...b, name: HOSTILE, lead: { stage: "contacted", ownerId: "me", value: 1500, nextStep: "", addedAt: NOW - 86_400_000, movedAt: NOW - 86_400_000, history: [{ stage: "contacted", at: NOW - 86_400_000 }] } } },
    offers: [{
      id: "of_site", name: "Website rebuild", icon: "🌐", description: "A fast site that works on phones.", includes: ["Five pages", "Online booking"], color: "#007aff",
      billing: "one_time", price: 2400, setupFee: 300, paymentOptions: [{ id: "po_full", kind: "full", discountPct: 5 }, { id: "po_inst", kind: "installments", count: 6 }],
      goals: ["website"], uses: 0, archived: false, createdAt: NOW, updatedAt: NOW,
    }],
    proposals: proposals as WorkspaceDoc["proposals"],
  } as WorkspaceDoc;
}

/** The host's OpenHtml records what it gets; any dialog a page raises is counted; a reloaded page reads the workspace left in session storage. */
async function prepare(page: Page): Promise<void> {
  await page.addInitScript((id) => {
    const w = window as unknown as Host & { brindlemoor: Record<string, (...a: unknown[]) => Promise<unknown>> };
    w.__exported = [];
    w.brindlemoor.OpenHtml = async (name: unknown, html: unknown) => void w.__exported.push({ name: String(name), html: String(html) });
    const read = w.brindlemoor.StoreRead!;
    w.brindlemoor.StoreRead = async (doc: unknown) => {
      const seeded = sessionStorage.getItem("seeded-doc");
      return doc === id && seeded ? { found: true, data: seeded, bytes: seeded.length, savedAt: Date.now() } : read(doc);
    };
  }, ID);
  page.on("dialog", (d) => void d.dismiss());
}

async function open(doc: WorkspaceDoc, at: string, ready: string) {
  const opened = await openSeeded(app.session.context, { id: ID, email: EMAIL, docText: JSON.stringify(doc), origin: app.server.origin, at: `/?nosplash#${at}`, ready, prepare });
  let dialogs = 0;
  opened.page.on("dialog", () => void dialogs++);
  return { ...opened, dialogs: () => dialogs };
}

describe("proposals", () => {
  const pages: Page[] = [];
  afterAll(async () => {
    for (const p of pages) await p.close();
  });

  test("the introduction keeps only its allowed elements and runs nothing", async () => {
    const cases: Array<[string, string]> = [
      [`<p>Hi<script>alert(1)</script> there</p>`, `<p>Hi there</p>`],
      [`<p><img src=x onerror="alert(1)">Photo</p>`, `<p>Photo</p>`],
      [`<p onclick="alert(1)" style="color:red">Styled</p>`, `<p>Styled</p>`],
      [`<a href="javascript:alert(1)">js</a> <a href="data:text/html,x">data</a>`, `js data`],
      [`<a href="https://harbour.example/x" target="_blank" title="t">site</a> <a href="mailto:ana@harbour.example">mail</a>`,
        `<a href="https://harbour.example/x" rel="noopener noreferrer">site</a> <a href="mailto:ana@harbour.example" rel="noopener noreferrer">mail</a>`],
      [`<iframe src="https://evil.example"></iframe><p>after</p>`, `<p>after</p>`],
      [`<svg onload="alert(1)"><text>svg words</text></svg>`, `svg words`],
      [`<p><b>bold <a href="https://x.example/">link</a></b> <i>it</i></p><ul><li>one</li></ul>`, `<p><strong>bold <a href="https://x.example/" rel="noopener noreferrer">link</a></strong> <em>it</em></p><ul><li>one</li></ul>`],
      [`<p>unclosed <b>bold <em>and more`, `<p>unclosed <strong>bold <em>and more</em></strong></p>`],
      [`<style>p{display:none}</style><p>{{first_name|there}}, hi</p>`, `<p>there, hi</p>`],
    ];
    const doc = workspace(cases.map(([intro], i) => proposal(`pr_case${i}`, intro)));
    const { page, problems, dialogs } = await open(doc, `/proposals/pr_case0`, ".proposal-paper .prop-intro");
    pages.push(page);
    for (const [i, [, expected]] of cases.entries()) {
      await page.evaluate((id) => (location.hash = `#/proposals/${id}`), `pr_case${i}`);
      await page.waitForFunction((id) => location.hash.endsWith(id) && document.querySelector(".proposal-paper .prop-intro") !== null, `pr_case${i}`);
      expect(await page.innerHTML(".proposal-paper .prop-intro"), cases[i]![0]).toBe(expected);
    }
    expect(dialogs()).toBe(0);
    expect(problems.violations).toEqual([]);
  });

  test("from the drawer: create, send by e-mail, marked sent by the sent mail, accepted, the lead won, and Undo puts both back", async () => {
    const { page, problems, dialogs } = await open(workspace(), `/businesses/${encodeURIComponent(BID)}`, ".biz-drawer");
    pages.push(page);
    await page.click(".biz-drawer button[name=new-proposal]");
    await page.selectOption(".new-proposal select[name=proposal-option]", "po_inst");
    await page.click(".new-proposal button[name=create-proposal]");
    await page.waitForSelector(".proposal-page .proposal-paper .bm-proposal");
    const id = decodeURIComponent(/#\/proposals\/([^?]+)/.exec(page.url())![1]!);
    expect(await page.textContent(".proposal-top h1")).toBe(`Website rebuild for ${HOSTILE}`);
    expect(await page.textContent(".proposal-paper .prop-sentence")).toBe("$400 a month for 6 months, interest-free");
    // The editor shows the introduction the proposal was made with.
    await expect.poll(() => page.textContent(".intro-box")).toContain("Thanks for taking the time to talk.");
    expect(await page.isDisabled("button[name=draft-ai]")).toBe(true);
    expect(await page.textContent(".proposal-ai-off a")).toBe("Settings → AI");
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: `${SHOTS}proposal-page.png` });

    await page.click("button[name=send-email]");
    const opened = await savedWhen(page, (d) => typeof proposalOf(d, id)?.sendOpenedAt === "number");
    const mailto = await page.evaluate(() => (window as unknown as Host).__fakeHost.log.opened);
    expect(mailto).toHaveLength(1);
    expect(decodeURIComponent(mailto[0]!)).toContain("subject=Your proposal from Main");

    // The e-mail shows in the sent mail: a demonstration send and a failed one don't count, the real one does.
    const at = proposalOf(opened, id)!.sendOpenedAt as number;
    const mail = [
      { id: "ml_demo", folder: "sent", status: "sent", sample: true, businessId: BID, at: at + 10, subject: "demo" },
      { id: "ml_failed", folder: "sent", status: "failed", businessId: BID, at: at + 20, subject: "failed" },
      { id: "ml_real", folder: "sent", status: "sent", businessId: BID, at: at + 500, subject: "Your proposal from Main" },
    ];
    await page.evaluate((text) => sessionStorage.setItem("seeded-doc", text), JSON.stringify({ ...opened, mail }));
    await page.reload();
    await signIn(page, EMAIL);
    await page.waitForSelector(".proposal-page [data-status=sent]");
    const marked = await savedWhen(page, (d) => proposalOf(d, id)?.status === "sent");
    expect(proposalOf(marked, id)!.sentAt).toBe(at + 500);
    expect(stageOf(marked)).toBe("proposal");

    await page.click("button[name=record-answer]");
    await page.fill("input[name=answer-by]", "Ana Ruiz");
    await page.selectOption("select[name=answer-via]", "phone");
    await page.click("button[name=answer-save]");
    await page.waitForSelector(".toast >> text=Acceptance recorded");
    expect(stageOf(await savedWhen(page, (d) => stageOf(d) === "won"))).toBe("won");
    await page.evaluate(() => (location.hash = "#/pipeline"));
    await page.waitForSelector(`.pipeline-col[data-stage=won] [data-card="${BID}"]`);

    await page.click(".toast:has-text('Acceptance recorded') button:has-text('Undo')");
    await page.waitForSelector(`.pipeline-col[data-stage=proposal] [data-card="${BID}"]`);
    const undone = await savedWhen(page, (d) => proposalOf(d, id)?.status === "sent");
    expect(stageOf(undone)).toBe("proposal");
    expect(undone.activity.some((a) => String(a.text).includes("recorded that Ana Ruiz accepted"))).toBe(false);
    expect(dialogs()).toBe(0);
    expect(problems.violations).toEqual([]);
  });

  test("the client preview: Accept asks for a name and the proposal is accepted", async () => {
    const { page } = await open(workspace([proposal("pr_prev", "<p>Hi {{first_name|there}},</p>")]), "/proposals/pr_prev", ".proposal-paper .bm-proposal");
    pages.push(page);
    await page.click("button[name=preview]");
    await page.click("button[name=preview-accept]");
    await page.fill("input[name=preview-name]", "Ana Ruiz");
    await page.click("button[name=preview-accept-save]");
    await page.waitForSelector(".proposal-page [data-status=accepted]");
    const doc = await savedWhen(page, (d) => proposalOf(d, "pr_prev")?.status === "accepted");
    expect(proposalOf(doc, "pr_prev")!.acceptedBy).toBe("Ana Ruiz");
    expect(stageOf(doc)).toBe("won");
  });

  test("the exported page, printed with JavaScript off, holds the title, the business, the chosen option and its validity", async () => {
    const hostileIntro = `<p>Hi {{first_name|there}},</p><p><img src=x onerror="alert(1)">We fix <b>phones</b>.<script>alert(2)</script></p>`;
    const { page } = await open(workspace([proposal("pr_pdf", hostileIntro)]), "/proposals/pr_pdf", ".proposal-paper .bm-proposal");
    pages.push(page);
    await page.click("button[name=open-in-browser]");
    await page.waitForFunction(() => (window as unknown as Host).__exported.length === 1);
    const [exported] = await page.evaluate(() => (window as unknown as Host).__exported);
    expect(exported!.html).toContain(`<div class="prop-intro"><p>Hi there,</p><p>We fix <strong>phones</strong>.</p></div>`);
    expect(exported!.html).not.toMatch(/<script|<img/i);

    mkdirSync(SHOTS, { recursive: true });
    const file = `${SHOTS}proposal-export.html`;
    writeFileSync(file, exported!.html);
    const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
    const context = await browser.newContext({ javaScriptEnabled: false });
    try {
      const reader = await context.newPage();
      let dialogs = 0;
      reader.on("dialog", (d) => void (dialogs++, d.dismiss()));
      const requests: string[] = [];
      reader.on("request", (r) => void requests.push(r.url()));
      await reader.goto(pathToFileURL(file).href);
      const pdf = `${SHOTS}proposal-export.pdf`;
      await reader.pdf({ path: pdf, format: "A4" });
      savePngPages(pdf, `${SHOTS}proposal-export`);
      expect(requests.filter((r) => !r.startsWith("file:"))).toEqual([]);
      expect(dialogs).toBe(0);
      expect(pageCount(pdf)).toBeGreaterThanOrEqual(1);
      const text = pdfText(pdf).replace(/\s+/g, " ");
      for (const words of [`Website for ${HOSTILE}`, `Prepared for ${HOSTILE}`, "$400 a month for 6 months, interest-free", "Valid until", "Plus a one-time setup fee of $300.", "We fix phones."]) {
        expect(text).toContain(words);
      }
    } finally {
      await browser.close();
    }
  });
});
