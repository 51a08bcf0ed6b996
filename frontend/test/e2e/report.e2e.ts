import { afterAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import type { WorkspaceDoc } from "../../src/store/document.ts";
import { mkdirSync, writeFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { TIER_COLOURS } from "../../src/export/svg/colours.ts";
import { scannedWorkspace } from "./business-fixture.ts";
import { blockOf, countColour, hexRgb, pageCount, pagePixels, pdfText, savePngPages } from "./pdf-reader.ts";
import { createAccount, onboard } from "./accounts.ts";
import { launch, servedApp, watch } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();

const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const SHOTS = new URL("../../test-results/", import.meta.url).pathname;

type HostLog = { calls: Array<{ method: string; args: unknown[] }> };

/** The workspace as the fake host last saved it. */
const saved = (page: Page): Promise<WorkspaceDoc> =>
  page.evaluate((id) => JSON.parse((window as unknown as { __fakeHost: { doc(id: string): string } }).__fakeHost.doc(id)), ID);

/** Waits until the saved workspace satisfies `ok`. */
async function savedWhen(page: Page, ok: (doc: WorkspaceDoc) => boolean): Promise<WorkspaceDoc> {
  for (let i = 0; i < 100; i++) {
    const doc = await saved(page);
    if (ok(doc)) return doc;
    await page.waitForTimeout(50);
  }
  throw new Error("the workspace was never saved in that state");
}

const docSections = (page: Page) => page.$$eval(".report-preview .doc-section-head", (hs) => hs.map((h) => h.textContent!.replace(/\s+/g, " ").trim()));
const toastTexts = (page: Page) => page.$$eval(".toast", (ts) => ts.map((x) => x.textContent!.replace(/\s+/g, " ").trim()));

/** The browser's own host methods for exporting, recording what they were given; `fail` makes them throw that text. */
function exportHost(fail: string | null) {
  return async (page: Page) => {
    await page.addInitScript((failure) => {
      const w = window as unknown as { brindlemoor: Record<string, unknown>; __exported: Array<{ method: string; name: string; html: string }> };
      w.__exported = [];
      w.brindlemoor.OpenHtml = async (name: string, html: string) => {
        w.__exported.push({ method: "OpenHtml", name, html });
        if (failure) throw failure;
      };
    }, fail);
  };
}

async function open(docText: string, at: string, ready: string, prepare?: (page: Page) => Promise<void>) {
  return openSeeded(app.session.context, { id: ID, email: EMAIL, docText, origin: app.server.origin, at: `/?nosplash#${at}`, ready, ...(prepare ? { prepare } : {}) });
}

async function buildFromScan(page: Page): Promise<string> {
  await page.click("button[name=build-report]");
  await page.waitForSelector(".new-report select[name=report-scan]");
  expect(await page.inputValue(".new-report select[name=report-scan]")).toBe("sc_lyon");
  await page.click("button[name=create-report]");
  await page.waitForSelector(".report-page .report-preview .bm-doc");
  return decodeURIComponent(/#\/reports\/([^?]+)/.exec(page.url())![1]!);
}

describe("a market report", () => {
  const pages: Page[] = [];
  afterAll(async () => {
    for (const p of pages) await p.close();
  });

  test("built from a completed scan, edited, and kept as edited", async () => {
    const { page, problems } = await open(JSON.stringify(scannedWorkspace(ID, 40)), "/scans/sc_lyon", ".scan-finished");
    pages.push(page);
    const id = await buildFromScan(page);
    expect(id).toMatch(/^rp_/);
    expect(await page.textContent(".report-top h1")).toBe("Lyon Dentists market report");
    expect(await docSections(page)).toEqual([
      "01 Executive summary", "02 Market overview", "03 Market map", "04 Competitor landscape", "05 Business density",
      "06 Opportunity rankings", "07 SEO recommendations", "08 Market gaps", "09 Strategic recommendations",
    ]);

    // Off, up, and new words.
    await page.click("li[data-kind=gaps] input[name=section-enabled]");
    await page.focus("li[data-kind=seo] input[name=section-title]");
    await page.keyboard.press("Alt+ArrowUp");
    await page.waitForFunction(() => document.querySelectorAll(".section-editor")[5]?.getAttribute("data-kind") === "seo");
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).name)).toBe("section-title");
    await page.fill("li[data-kind=summary] textarea[name=section-body]", "Our own opening words for the owner.");
    await page.fill("input[name=prepared-for]", "Harbour Dental Group");
    await page.locator("input[name=prepared-for]").blur();
    await page.waitForFunction(() => document.querySelector(".report-preview .doc-section p")?.textContent === "Our own opening words for the owner.");
    const edited = [
      "01 Executive summary", "02 Market overview", "03 Market map", "04 Competitor landscape", "05 Business density",
      "06 SEO recommendations", "07 Opportunity rankings", "08 Strategic recommendations",
    ];
    expect(await docSections(page)).toEqual(edited);
    expect(await page.textContent(".report-preview .doc-prepared")).toContain("Harbour Dental Group");

    const doc = await savedWhen(page, (d) => (d.reports[0] as { preparedFor?: string } | undefined)?.preparedFor === "Harbour Dental Group");
    expect(doc.stats.at(-1)!.reports).toBe(1);
    expect(doc.activity[0]).toMatchObject({ kind: "report_generated", text: "You generated “Lyon Dentists market report”" });

    // What was saved is what opens next time.
    const { page: again } = await open(JSON.stringify(doc), `/reports/${id}`, ".report-page .bm-doc");
    pages.push(again);
    expect(await docSections(again)).toEqual(edited);
    expect(await again.inputValue("li[data-kind=summary] textarea[name=section-body]")).toBe("Our own opening words for the owner.");
    expect(await again.isChecked("li[data-kind=gaps] input[name=section-enabled]")).toBe(false);
    await again.screenshot({ path: `${SHOTS}report-page.png`, fullPage: false });
    expect(problems.errors).toEqual([]);
    expect(problems.violations).toEqual([]);
  });

  test("refresh from data, with Undo; delete with Undo; the copied link; a report that isn't there", async () => {
    const { page } = await open(JSON.stringify(scannedWorkspace(ID, 30)), "/scans/sc_lyon", ".scan-finished");
    pages.push(page);
    const id = await buildFromScan(page);
    const summary = "li[data-kind=summary] textarea[name=section-body]";
    const generated = await page.inputValue(summary);
    expect(generated).toMatch(/^We found 30 /);

    await page.fill(summary, "Hand-written words.");
    await page.locator(summary).blur();
    await page.click("li[data-kind=summary] button[name=refresh-section]");
    await page.waitForSelector(".toast >> text=Section refreshed");
    expect(await toastTexts(page)).toContain("Section refreshedRebuilt from the latest data with Brindlemoor’s template text (not AI).Undo");
    expect(await page.inputValue(summary)).toBe(generated);
    await page.click(".toast:has-text('Section refreshed') button:has-text('Undo')");
    await page.waitForFunction((sel) => (document.querySelector(sel) as HTMLTextAreaElement).value === "Hand-written words.", summary);

    await page.click("button[name=refresh-all]");
    await page.waitForSelector(".toast >> text=Report refreshed");
    expect(await page.inputValue(summary)).toBe(generated);

    // Copy link: the clipboard holds the report's address; nothing is published.
    await app.session.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.server.origin });
    await page.click("button[name=copy-link]");
    await page.waitForSelector(".toast >> text=Link copied — not live yet");
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(`/reports/${id}`);

    // Delete asks, goes back to the list, and Undo puts the report back first.
    await page.click("button[name=delete]");
    await page.waitForSelector("[role=alertdialog] >> text=Delete this report?");
    expect(await page.textContent("#confirm-text")).toBe("You can undo this right after.");
    await page.click("button[name=delete-report]");
    await page.waitForSelector(".toast >> text=Report deleted");
    await page.waitForSelector(".builder-page .empty-state");
    await page.click(".toast:has-text('Report deleted') button:has-text('Undo')");
    await page.waitForSelector(`.reports-table tr[data-id="${id}"]`);

    await page.evaluate(() => (location.hash = "#/reports/rp_gone"));
    await page.waitForSelector(".report-missing");
    expect(await page.textContent(".report-missing .purpose")).toBe("Report not found");
    expect(await page.textContent(".report-missing .empty-state")).toBe("This report doesn’t existIt may have been deleted.Back to reports");
    await page.click(".report-missing .empty-state a");
    await page.waitForSelector(".reports-table");
  });

  test("the New report dialog from the reports tab: any market, every business when no scan is chosen", async () => {
    const { page } = await open(JSON.stringify(scannedWorkspace(ID, 12)), "/builder?tab=reports", ".builder-page");
    pages.push(page);
    await page.click("button[name=new-report]");
    await page.selectOption(".new-report select[name=report-scan]", "");
    await page.fill(".new-report input[name=report-title]", "Lyon review");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".report-page .bm-doc");
    const doc = await savedWhen(page, (d) => d.reports.length === 1);
    expect(doc.reports[0]).toMatchObject({ title: "Lyon review", marketId: "mk_lyon", preparedFor: "Internal", status: "draft" });
    expect("scanId" in doc.reports[0]!).toBe(false);
    // Escape closes the dialog and gives the button its focus back.
    await page.evaluate(() => (location.hash = "#/builder?tab=reports"));
    await page.click("button[name=new-report]");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".new-report", { state: "detached" });
    expect(await page.evaluate(() => (document.activeElement as HTMLButtonElement).name)).toBe("new-report");
  });
});

describe("exporting a report", () => {
  const pages: Page[] = [];
  const closers: Array<() => Promise<void>> = [];
  afterAll(async () => {
    for (const p of pages) await p.close();
    for (const close of closers) await close();
  });

  async function reportIn(prepare?: (page: Page) => Promise<void>) {
    const { page, problems } = await open(JSON.stringify(scannedWorkspace(ID, 20)), "/scans/sc_lyon", ".scan-finished", prepare);
    pages.push(page);
    await buildFromScan(page);
    return { page, problems };
  }

  test.each([
    ["write_failed: the disk is full", "Brindlemoor couldn’t save the page to open it. Check the free space on this computer, then try again."],
    ["open_failed: no browser", "didn’t open a browser for the page. Export it as a file instead."],
    ["too_large: the page is over the limit", "This page is too large to open in the browser. Export it as a file instead."],
    ["something else", "This page couldn’t be opened."],
  ])("the host fails with “%s”", async (failure, message) => {
    const { page } = await reportIn(exportHost(failure));
    await page.click("button[name=open-in-browser]");
    await page.waitForSelector(".toast >> text=Couldn’t open the page");
    expect((await toastTexts(page)).join(" ")).toContain(message);
    const exported = await page.evaluate(() => (window as unknown as { __exported: Array<{ name: string; html: string }> }).__exported);
    expect(exported).toHaveLength(1);
    expect(exported[0]!.name).toBe("lyon-dentists-market-report");
    expect(exported[0]!.html.startsWith(`<!doctype html>\n<html lang="en"><head><meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:"/>`)).toBe(true);
  });

  test.each([
    ["the host saves it", null, "PDF savedLyon Dentists market report.pdf"],
    ["the disk is full", "write_failed: the disk is full", "Couldn’t save the PDFBrindlemoor couldn’t save the PDF. Check the free space on this computer, then try again."],
    ["printing fails", "print_failed: the page couldn't be turned into a PDF", "Couldn’t save the PDFThe report couldn’t be turned into a PDF."],
  ])("Print / Save as PDF with the host's PDF export: %s", async (_name, failure, said) => {
    const { page } = await reportIn(async (p) => {
      await p.addInitScript((f) => {
        const w = window as unknown as { brindlemoor: Record<string, unknown>; __pdfs: string[] };
        w.__pdfs = [];
        w.brindlemoor.SavePdf = async (name: string, html: string) => {
          w.__pdfs.push(name + "|" + html.slice(0, 15));
          if (f) throw f;
          return `/home/user/Downloads/${name}.pdf`;
        };
      }, failure);
    });
    await page.click("button[name=print]");
    await page.waitForSelector(`.toast >> text=${said.startsWith("PDF") ? "PDF saved" : "Couldn’t save the PDF"}`);
    expect(await toastTexts(page)).toContain(failure ? said : `${said}Open folder`);
    expect(await page.evaluate(() => (window as unknown as { __pdfs: string[] }).__pdfs)).toEqual(["Lyon Dentists market report|<!doctype html>"]);
    // The program comes back once the PDF is made.
    expect(await page.evaluate(() => document.documentElement.classList.contains("printing-document"))).toBe(false);
  });

  test("without a desktop host the page opens in a blob tab that carries the policy, and print waits for the print layout", async () => {
    // The plain browser keeps the workspace in IndexedDB: make an account, then put a scanned workspace in its place.
    // A browser of its own: the other tests' accounts would stand in front of the sign-up screen.
    const session = await launch();
    closers.push(() => session.close());
    const page = await session.context.newPage();
    const problems = await watch(page);
    await page.goto(`${app.server.origin}/?nosplash`);
    await page.waitForSelector("html[data-platform=web]");
    await createAccount(page, "bea@harbour.example");
    await onboard(page, "Harbour Street");
    await page.evaluate(
      (fixture) =>
        new Promise<void>((resolve, reject) => {
          const req = indexedDB.open("brindlemoor", 1);
          req.onsuccess = () => {
            const store = req.result.transaction("workspaces", "readwrite").objectStore("workspaces");
            const all = store.getAll();
            all.onsuccess = () => {
              const row = all.result.find((r: { id: string }) => !r.id.startsWith("_"));
              const doc = JSON.parse(fixture);
              doc.workspace = JSON.parse(row.text).workspace;
              const put = store.put({ ...row, text: JSON.stringify(doc) });
              put.onsuccess = () => resolve();
              put.onerror = () => reject(put.error);
            };
          };
          req.onerror = () => reject(req.error);
        }),
      JSON.stringify(scannedWorkspace(ID, 20)),
    );
    await page.reload();
    await page.evaluate(() => (location.hash = "#/scans/sc_lyon"));
    await page.waitForSelector(".scan-finished");
    await buildFromScan(page);
    const [tab] = await Promise.all([session.context.waitForEvent("page"), page.click("button[name=open-in-browser]")]);
    await tab.waitForLoadState();
    expect(tab.url()).toMatch(/^blob:/);
    const html = await tab.content();
    expect(html).toContain(`<meta http-equiv="Content-Security-Policy" content="script-src 'none'; object-src 'none'">`);
    expect(await tab.textContent("h1")).toBe("Lyon Dentists market report");
    await tab.close();

    // Time stands still until the test moves it.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.evaluate(() => {
      const w = window as unknown as { __printed: number };
      w.__printed = 0;
      window.print = () => {
        w.__printed++;
      };
    });
    await page.click("button[name=print]");
    expect(await page.evaluate(() => document.documentElement.classList.contains("printing-document"))).toBe(true);
    expect(await page.locator(".print-layer .bm-doc").count()).toBe(1);
    await page.clock.runFor(299);
    expect(await page.evaluate(() => (window as unknown as { __printed: number }).__printed)).toBe(0);
    await page.clock.runFor(1);
    await page.waitForFunction(() => (window as unknown as { __printed: number }).__printed === 1);
    await page.waitForFunction(() => !document.documentElement.classList.contains("printing-document"));
    expect(problems).toEqual({ errors: [], violations: [] });
  });

  test("as its reader gets it: hostile names stay words, the page asks for nothing, and on paper it reads right", async () => {
    const hostile = "<img src=x onerror=alert(1)>";
    const doc = scannedWorkspace(ID, 60);
    const first = doc.businessOrder[0]!;
    doc.businesses[first] = { ...doc.businesses[first]!, name: hostile };
    // A few businesses that need little: the map then holds every tier.
    for (const id of doc.businessOrder.filter((_, i) => i % 4 === 2)) {
      const b = doc.businesses[id]! as unknown as Record<string, unknown> & { site?: Record<string, unknown> };
      doc.businesses[id] = { ...b, id, name: String(b.name), rating: 4.8, reviewCount: 380, hours: "Monday: 9:00 AM – 6:00 PM", phone: "04 72 00 00 00",
        site: { ...b.site, ok: true, https: true, certValid: true, viewport: true, description: true, responseMs: 300, copyrightYear: 2026, booking: ["https://book.example/"] } };
    }
    const { page, problems } = await open(JSON.stringify(doc), "/scans/sc_lyon", ".scan-finished", exportHost(null));
    pages.push(page);
    const dialogs: string[] = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await buildFromScan(page);
    await page.fill("input[name=agency-name]", "</style><script>alert(2)</script>");
    await page.fill("input[name=logo-text]", `"Q'`);
    await page.fill("input[name=prepared-for]", "Harbour <b>Dental</b>");
    await page.locator("input[name=prepared-for]").blur();
    await page.click("li[data-kind=gaps] input[name=section-enabled]");
    await page.waitForFunction(() => document.querySelector(".report-preview .doc-brand-name")?.textContent === "</style><script>alert(2)</script>");
    await page.click("button[name=open-in-browser]");
    await page.waitForFunction(() => (window as unknown as { __exported: unknown[] }).__exported.length === 1);
    const html = await page.evaluate(() => (window as unknown as { __exported: Array<{ html: string }> }).__exported[0]!.html);
    expect(dialogs).toEqual([]);
    expect(problems.violations).toEqual([]);
    expect(html).not.toMatch(/<script/i);
    expect(html).not.toContain(hostile);

    // The page alone, JavaScript off, printed by the browser and read back.
    mkdirSync(SHOTS, { recursive: true });
    const file = `${SHOTS}report-exported.html`;
    writeFileSync(file, html);
    const reader = await app.session.browser.newContext({ javaScriptEnabled: false });
    try {
      const tab = await reader.newPage();
      const requests: string[] = [];
      tab.on("request", (r) => void requests.push(r.url()));
      const url = pathToFileURL(file).href;
      await tab.goto(url);
      const pdf = `${SHOTS}report-exported.pdf`;
      await tab.pdf({ path: pdf, format: "A4" });
      expect(requests.filter((r) => r !== url)).toEqual([]);
      savePngPages(pdf, `${SHOTS}report-exported`);
      expect(pageCount(pdf)).toBeGreaterThanOrEqual(2);
      const text = pdfText(pdf).replace(/\s+/g, " ");
      expect(text).toContain("Lyon Dentists market report");
      expect(text).toContain("Prepared for Harbour <b>Dental</b>");
      expect(text).toContain(hostile);
      const titles = ["01 Executive summary", "02 Market overview", "03 Market map", "04 Competitor landscape", "05 Business density", "06 Opportunity rankings", "07 SEO recommendations", "08 Strategic recommendations"];
      const at = titles.map((title) => text.indexOf(title));
      expect(at.every((p) => p >= 0), titles.join(" | ")).toBe(true);
      expect([...at].sort((a, b) => a - b)).toEqual(at);
      expect(text).not.toContain("Market gaps");
      const legend = /High opportunity (\d+) Medium (\d+) Low (\d+)/.exec(text);
      expect(legend?.slice(1).map(Number).every((n) => n > 0), legend?.[0]).toBe(true);
      const [cover] = pagePixels(pdf);
      const map = blockOf(cover!, hexRgb("#f7f8fa"));
      expect(map, "the cover has a map").not.toBeNull();
      for (const [tier, colour] of Object.entries(TIER_COLOURS)) expect(countColour(cover!, hexRgb(colour), map!), tier).toBeGreaterThan(0);
    } finally {
      await reader.close();
    }
  });
});
