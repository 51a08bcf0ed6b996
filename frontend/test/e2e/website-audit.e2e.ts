// Website audits in Chromium on the fake host: the host's tool services and
// website checker answer from recorded records; an address audited with its
// checks live and stopped; a business audited from its drawer; the report,
// its PDF and its standalone page; a batch over a scan; a single-check tool
// filing into a business.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse, InjectedHost, SiteAudit } from "../../src/bridge/contract.ts";
import type { WorkspaceDoc } from "../../src/store/document.ts";
import { scannedWorkspace } from "./business-fixture.ts";
import type { FakeHostLog } from "./fake-host.ts";
import { servedApp, type PageProblems } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();
const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const NOW = Date.now();
/** A business of the fixture whose website loads. */
const BID = "g-mk_lyon-place00002";

const REPORT = JSON.stringify({
  lighthouseResult: {
    finalUrl: "https://harbour.test/",
    categories: { performance: { score: 0.42, auditRefs: [] }, seo: { score: 0.92 }, accessibility: { score: 0.8 }, "best-practices": { score: 1 } },
    audits: { "largest-contentful-paint": { numericValue: 6100, displayValue: "6.1 s" }, "total-blocking-time": { numericValue: 900 }, "cumulative-layout-shift": { numericValue: 0.02 } },
  },
});

function toolAnswer(r: GatewayRequest): GatewayResponse {
  const ok = (body: unknown) => ({ status: 200, body: JSON.stringify(body), retryAfter: 0, host: "fake" });
  switch (r.service) {
    case "pagespeed": return { status: 200, body: REPORT, retryAfter: 0, host: "fake" };
    case "dns": return ok(r.params?.type === "MX" ? { Status: 0, Answer: [{ type: 15, data: "10 aspmx.l.google.com." }] } : { Status: 0, Answer: [] });
    case "wayback": return ok([["timestamp", "digest"], ["20150301000000", "a"], ["20190101000000", "b"]]);
    default: return ok({});
  }
}

/** The checker's audit of a home page whose title is hostile markup. */
function siteAudit(address: string): SiteAudit {
  const url = /^https?:/.test(address) ? address : `https://${address}/`;
  return {
    checkedAt: NOW, responseMs: 300, bytes: 900, certValid: true,
    security: { hsts: false, hstsMaxAge: 0, csp: false, frameOptions: false, noSniff: false, referrerPolicy: false, xRobotsTag: "", httpRedirect: "https" },
    robots: { status: 200, found: true, blocksHome: false, sitemaps: [] },
    sitemap: { url: `${url}sitemap.xml`, status: 200, found: true, index: false, urls: 4, truncated: false },
    source: {
      url, finalUrl: url, ok: true, status: 200, https: true, headers: {}, cookies: [], truncated: false, css: [],
      html: `<html lang="en"><head><title>Harbour &lt;b&gt;Dental&lt;/b&gt; | Family dentist</title><meta name="viewport" content="width=device-width"></head><body><h1>Harbour</h1><img src="http://127.0.0.1:9/pixel.gif"><script src="/wp-includes/js/jquery/jquery.min.js?ver=1.12.4"></script></body></html>`,
    },
  } as unknown as SiteAudit;
}

function workspace(): WorkspaceDoc {
  return scannedWorkspace(ID, 12, NOW);
}

async function openApp(hash: string): Promise<{ page: Page; problems: PageProblems }> {
  return openSeeded(app.session.context, {
    id: ID, email: EMAIL, docText: JSON.stringify(workspace()), origin: app.server.origin, at: `/?nosplash#${hash}`, ready: ".layout",
    prepare: async (page) => {
      await page.exposeBinding("__tool", (_s, r: GatewayRequest) => toolAnswer(r));
      await page.exposeBinding("__siteAudit", (_s, address: string) => siteAudit(address));
      await page.addInitScript(() => {
        const w = window as unknown as {
          brindlemoor: InjectedHost; __tool(r: unknown): Promise<never>; __siteAudit(a: string): Promise<never>;
          __hold: boolean; __exported: Array<{ name: string; html: string }>; __toolCalls: number;
        };
        w.__hold = false;
        w.__exported = [];
        w.__toolCalls = 0;
        // While held, PageSpeed answers only once let go: audits stay live until then.
        const released = () => new Promise<void>((ok) => {
          const poll = () => (w.__hold ? setTimeout(poll, 50) : ok());
          poll();
        });
        w.brindlemoor.ToolFetch = async (r) => {
          w.__toolCalls++;
          if (r.service === "pagespeed") await released();
          return w.__tool(r);
        };
        w.brindlemoor.SiteAudit = (a) => w.__siteAudit(a);
        w.brindlemoor.SitePage = async (url) => ({ url, finalUrl: url, ok: false, status: 404, html: "", truncated: false, error: "http" }) as never;
        w.brindlemoor.OpenHtml = async (name, html) => void w.__exported.push({ name, html });
      });
    },
  });
}

const saved = (page: Page): Promise<WorkspaceDoc> =>
  page.evaluate((id) => JSON.parse((window as unknown as { __fakeHost: { doc(id: string): string } }).__fakeHost.doc(id)), ID);

async function savedWhen(page: Page, ready: (doc: WorkspaceDoc) => boolean): Promise<WorkspaceDoc> {
  for (let i = 0; i < 100; i++) {
    const doc = await saved(page);
    if (ready(doc)) return doc;
    await page.waitForTimeout(100);
  }
  throw new Error("the workspace was never saved in that state");
}

describe("auditing a typed address", () => {
  let page: Page;
  let problems: PageProblems;
  beforeAll(async () => ({ page, problems } = await openApp("/tools/audit")));
  afterAll(async () => page?.close());

  test("the checks show as they come in, and Stop stores nothing", async () => {
    await page.evaluate(() => ((window as unknown as { __hold: boolean }).__hold = true));
    await page.fill("input[name=address]", "harbour.test");
    await page.click("button[name=audit]");
    await page.waitForSelector(".audit-live li[data-check=email][data-state=done]");
    expect(await page.getAttribute(".audit-live li[data-check=speed]", "data-state")).toBe("running");
    await page.click("button[name=stop-audit]");
    await page.waitForSelector("text=The audit was stopped. Nothing was saved.");
    expect((await saved(page)).urlAudits ?? {}).toEqual({});
  });

  test("a finished audit opens its report: grade, bars, findings; the site's markup is text", async () => {
    await page.evaluate(() => ((window as unknown as { __hold: boolean }).__hold = false));
    await page.click("button[name=audit]");
    await page.waitForFunction(() => location.hash === "#/tools/audit/site/harbour.test");
    await page.waitForSelector(".audit-doc .audit-finding");
    expect(await page.textContent(".audit-report h1")).toBe("Harbour <b>Dental</b>");
    expect(await page.$$eval(".audit-bar-row", (rows) => rows.length)).toBe(10);
    expect(await page.textContent(".audit-doc")).toContain("Slow on phones: 42/100");
    expect(await page.$(".audit-doc b")).toBeNull();
    expect(problems.errors).toEqual([]);
  });

  test("Print / Save as PDF hands the host the print page; Open as a page hands it a page that loads and runs nothing", async () => {
    await page.click("button[name=print]");
    await page.waitForFunction(() => (window as unknown as { __fakeHost: { log: FakeHostLog } }).__fakeHost.log.pdfs.length > 0);
    const pdf = await page.evaluate(() => (window as unknown as { __fakeHost: { log: FakeHostLog } }).__fakeHost.log.pdfs[0]!);
    expect(pdf.html).toContain("Slow on phones");
    await page.click("button[name=open-as-page]");
    await page.waitForFunction(() => (window as unknown as { __exported: unknown[] }).__exported.length > 0);
    const { html } = await page.evaluate(() => (window as unknown as { __exported: Array<{ name: string; html: string }> }).__exported[0]!);
    expect(html).toContain("default-src 'none'; style-src 'unsafe-inline'; img-src data:");
    expect(html).not.toContain('class="audit-pitch"');
    const view = await app.session.context.newPage();
    const requests: string[] = [];
    view.on("request", (r) => requests.push(r.url()));
    await view.setContent(html);
    expect(await view.$$eval("script", (s) => s.length)).toBe(0);
    expect(await view.textContent("h1")).toBe("Harbour <b>Dental</b>");
    expect(requests).toEqual([]);
    await view.close();
  });
});

describe("auditing a business", () => {
  let page: Page;
  beforeAll(async () => ({ page } = await openApp(`/businesses/${BID}`)));
  afterAll(async () => page?.close());

  test("from its drawer: progress in place, then the badge, the grade column and rows from the audit", async () => {
    await page.waitForSelector(".biz-drawer button[name=audit-website]");
    await page.click(".biz-drawer button[name=audit-website]");
    await page.waitForSelector(".drawer-audit .audit-badge svg, .drawer-audit .audit-badge-none");
    await page.waitForSelector(".drawer-audit a:has-text('Open report')");
    const doc = await savedWhen(page, (d) => !!(d.diagnoses as Record<string, unknown> | undefined)?.[BID]);
    const d = (doc.diagnoses as Record<string, { grade: string | null }>)[BID]!;
    if (d.grade) expect(await page.textContent(`.biz-row[data-id="${BID}"] .col-grade`)).toBe(d.grade);
    expect(await page.textContent(".biz-drawer .why-rows")).toContain("website audit");
    await page.click(".drawer-audit a:has-text('Open report')");
    await page.waitForSelector(".audit-report .audit-doc");
  });

  test("a single-check tool files its result into the business with that website", async () => {
    await page.evaluate(() => (location.hash = "/tools/email"));
    await page.waitForSelector(".audit-single input[name=address]");
    const website = workspace().businesses["g-mk_lyon-place00003"]!.website as string;
    await page.fill(".audit-single input[name=address]", website);
    await page.click("button[name=run-check]");
    await page.waitForSelector("button[name=save-to-business]");
    await page.click("button[name=save-to-business]");
    const doc = await savedWhen(page, (d) => !!(d.diagnoses as Record<string, unknown> | undefined)?.["g-mk_lyon-place00003"]);
    const filed = (doc.diagnoses as Record<string, { partial: boolean; checks: Record<string, { status: string; reason?: string }> }>)["g-mk_lyon-place00003"]!;
    expect(filed.partial).toBe(true);
    expect(filed.checks.email!.status).toBe("done");
    expect(filed.checks.speed).toMatchObject({ status: "skipped", reason: "not_run" });
  });
});

describe("a batch over a scan", () => {
  let page: Page;
  beforeAll(async () => ({ page } = await openApp("/scans/sc_lyon")));
  afterAll(async () => page?.close());

  test("planned, started, finished with a notification; a second one is refused while it is open", async () => {
    await page.click("button[name=audit-several]");
    await page.waitForSelector(".audit-batch-dialog");
    expect(await page.textContent(".audit-batch-dialog")).toMatch(/12 businesses to audit.*6 without a website/);
    expect(await page.textContent(".audit-estimate")).toBe("About 4 min");
    await page.click(".audit-batch-dialog input[name=desktop]");
    expect(await page.textContent(".audit-estimate")).toBe("About 2 min");
    await page.evaluate(() => ((window as unknown as { __hold: boolean }).__hold = true));
    await page.click("button[name=start-batch]");
    await page.click("button[name=audit-several]");
    await page.waitForSelector(".audit-batch-dialog [role=alert]");
    expect(await page.textContent(".audit-batch-dialog [role=alert]")).toBe("A batch is already open. Finish or cancel it first.");
    await page.keyboard.press("Escape");
    await page.evaluate(() => ((window as unknown as { __hold: boolean }).__hold = false));
    const doc = await savedWhen(page, (d) => (d.auditBatches?.[0] as { status?: string } | undefined)?.status === "done");
    const batch = doc.auditBatches![0] as { done: Record<string, number>; desktop: boolean; source: unknown };
    expect(Object.keys(batch.done)).toHaveLength(12);
    expect(batch).toMatchObject({ desktop: false, source: { kind: "scan", id: "sc_lyon" } });
    expect(doc.notifications[0]).toMatchObject({ kind: "report", title: "Batch audit finished", text: "“Dentists, Restaurants +4 · Lyon”: 12 websites audited." });
  });
});
