import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import { chromium, type Page } from "playwright-core";
import { test } from "vitest";
import { bodyWriter, reportData } from "../src/report/build.ts";
import { exportReportHtml } from "../src/report/document/export.ts";
import { createReport } from "../src/report/operations.ts";
import { reportById } from "../src/report/records.ts";
import { firstName } from "../src/store/activity.ts";
import { readBranding } from "../src/store/branding.ts";
import type { WorkspaceDoc } from "../src/store/document.ts";
import { scannedWorkspace } from "../test/e2e/business-fixture.ts";
import { launch, serveDist, type Session, type StaticServer } from "../test/e2e/harness.ts";
import { openSeeded } from "../test/e2e/seeded.ts";
import { kilobytes, median, ratio, spread } from "./figures.ts";

const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const COUNT = 500;
const LARGE = 2000;
/** Fresh tabs, each giving one cold figure; every tab then gives WARM_PER_TAB warm ones. */
const TABS = 7;
const WARM_PER_TAB = 2;
const PDF_RUNS = 5;

interface Built {
  doc: WorkspaceDoc;
  id: string;
  /** The standalone page of the report. */
  html: string;
}

/** A scanned workspace with its market report made the way the page makes it, and that report's standalone page. */
function reportWorkspace(count: number, now: number): Built {
  const scanned = scannedWorkspace(ID, count, now);
  const env = { now, meId: scanned.meId, firstName: firstName(scanned), branding: readBranding(undefined), lang: "en" as const, write: bodyWriter(() => now) };
  const { doc, id } = createReport(scanned, { marketId: "mk_lyon" }, env);
  const report = reportById(doc, id)!;
  const { market, stats } = reportData(doc, report, now);
  return { doc, id, html: exportReportHtml({ report, market, stats, lang: "en", now }) };
}

interface Row {
  name: string;
  category: string;
  score: number;
  rating: number | null;
}

/** The peer's rows: every business of the report with its name, category, score and rating. */
function plainRows({ doc, id }: Built, now: number): Row[] {
  const { stats } = reportData(doc, reportById(doc, id)!, now);
  return stats.points.map((p) => {
    const b = doc.businesses[p.id]!;
    return { name: p.name, category: String(b.category), score: Math.round(p.score), rating: typeof b.rating === "number" ? b.rating : null };
  });
}

/** What the whole document holds, counted in its standalone page: the same component tree draws both. */
function expectedParts(html: string): { figures: number; maps: number } {
  return { figures: html.match(/class="doc-figure[ "]/g)?.length ?? 0, maps: html.match(/class="doc-figure doc-map"/g)?.length ?? 0 };
}

/**
 * From the route change to the end of the frame that draws the whole report:
 * every figure, every map with all its dots. Also says whether the page's
 * code had to be fetched (the background preloader may have been first).
 */
function timeToReport(page: Page, id: string, parts: { figures: number; maps: number }, dots: number): Promise<{ ms: number; fetched: boolean }> {
  return page.evaluate(
    ({ id, parts, dots }) =>
      new Promise<{ ms: number; fetched: boolean }>((resolve, reject) => {
        const start = performance.now();
        const whole = (): boolean => {
          const doc = document.querySelector(".report-preview .bm-doc");
          if (!doc?.querySelector(".doc-footer")) return false;
          const maps = [...doc.querySelectorAll(".doc-map")];
          if (maps.length !== parts.maps || maps.some((m) => m.querySelectorAll(".fig-map g circle").length !== dots)) return false;
          return doc.querySelectorAll(".doc-figure").length === parts.figures;
        };
        const drawn = () =>
          requestAnimationFrame(() => {
            // A message posted in the frame's callbacks arrives once the frame has been laid out and painted.
            const channel = new MessageChannel();
            channel.port1.onmessage = () => {
              const ms = performance.now() - start;
              const fetched = performance.getEntriesByType("resource").some((e) => e.startTime >= start && /\/assets\/report-[^/]*\.js$/.test(e.name));
              resolve({ ms, fetched });
            };
            channel.port2.postMessage(null);
          });
        const giveUp = setTimeout(() => {
          observer.disconnect();
          reject(new Error("the report never showed in full"));
        }, 20_000);
        const observer = new MutationObserver(() => {
          if (!whole()) return;
          observer.disconnect();
          clearTimeout(giveUp);
          drawn();
        });
        observer.observe(document.body, { childList: true, subtree: true });
        location.hash = `/reports/${encodeURIComponent(id)}`;
      }),
    { id, parts, dots },
  );
}

/** The peer: the same rows as a plain table built by page script, to the end of the frame that draws it. */
function timePlainTable(page: Page, rows: Row[]): Promise<number> {
  return page.evaluate(
    (rows) =>
      new Promise<number>((resolve) => {
        const start = performance.now();
        const box = document.createElement("div");
        Object.assign(box.style, { position: "fixed", inset: "0", overflow: "auto", background: "#fff", zIndex: "9999" });
        const table = document.createElement("table");
        const head = table.createTHead().insertRow();
        for (const label of ["Name", "Category", "Score", "Rating"]) {
          const th = document.createElement("th");
          th.textContent = label;
          head.appendChild(th);
        }
        const body = table.createTBody();
        for (const r of rows) {
          const tr = body.insertRow();
          for (const text of [r.name, r.category, String(r.score), r.rating === null ? "—" : r.rating.toFixed(1)]) tr.insertCell().textContent = text;
        }
        box.appendChild(table);
        document.body.appendChild(box);
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            const ms = performance.now() - start;
            box.remove();
            resolve(ms);
          };
          channel.port2.postMessage(null);
        });
      }),
    rows,
  );
}

async function toDashboard(page: Page): Promise<void> {
  await page.evaluate(() => (location.hash = "/dashboard"));
  await page.waitForSelector(".dashboard");
}

async function inTheApp(session: Session, server: StaticServer, built: Built, rows: Row[]) {
  const docText = JSON.stringify(built.doc);
  const parts = expectedParts(built.html);
  const out = { cold: [] as number[], warm: [] as number[], peerCold: [] as number[], peerWarm: [] as number[], fetched: 0 };
  for (let tab = 0; tab < TABS; tab++) {
    const { page } = await openSeeded(session.context, { id: ID, email: EMAIL, docText, origin: server.origin, at: "/?nosplash#/dashboard", ready: ".dashboard" });
    // Straight after start-up: no statistics are worked out, and the report page's code is usually not loaded yet.
    const cold = await timeToReport(page, built.id, parts, COUNT);
    out.cold.push(cold.ms);
    if (cold.fetched) out.fetched++;
    out.peerCold.push(await timePlainTable(page, rows));
    for (let again = 0; again < WARM_PER_TAB; again++) {
      await toDashboard(page);
      out.warm.push((await timeToReport(page, built.id, parts, COUNT)).ms);
      out.peerWarm.push(await timePlainTable(page, rows));
    }
    await page.close();
  }
  return { ...out, parts };
}

/** Chromium printing the standalone page, as the reader's browser would: JavaScript off. */
async function chromiumPdf(html: string): Promise<number[]> {
  const dir = mkdtempSync(join(tmpdir(), "brindlemoor-report-bench-"));
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
  try {
    const file = join(dir, "report.html");
    writeFileSync(file, html);
    const context = await browser.newContext({ javaScriptEnabled: false });
    const page = await context.newPage();
    await page.goto(pathToFileURL(file).href);
    const times: number[] = [];
    for (let run = 0; run < PDF_RUNS; run++) {
      const start = performance.now();
      await page.pdf({ format: "A4" });
      times.push(performance.now() - start);
    }
    return times;
  } finally {
    await browser.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

const size = (html: string) => {
  const bytes = Buffer.from(html);
  return `${kilobytes(bytes.length)} (${kilobytes(gzipSync(bytes, { level: 9 }).length)} gzipped)`;
};

test(`report of a ${COUNT}-business scan`, async () => {
  const now = Date.now();
  const built = reportWorkspace(COUNT, now);
  const large = reportWorkspace(LARGE, now);
  const rows = plainRows(built, now);
  const server = await serveDist();
  const session = await launch();
  let app: Awaited<ReturnType<typeof inTheApp>>;
  try {
    app = await inTheApp(session, server, built, rows);
  } finally {
    await session.close();
    await server.close();
  }
  const pdf = await chromiumPdf(built.html);
  const within = median(app.cold) <= 250 && median(app.warm) <= 250 ? "within target" : "OVER TARGET";
  console.log(
    [
      `report of ${COUNT} businesses, from navigation to the frame drawing the whole document (${app.parts.figures} figures, ${app.parts.maps} maps of ${COUNT} dots) (target ≤ 250 ms): ${within}`,
      `  cold (first visit in the tab, statistics not worked out; page code fetched on the way in ${app.fetched} of ${app.cold.length} runs): ${spread(app.cold)}`,
      `  warm (page seen before): ${spread(app.warm)}`,
      `peer: the same ${rows.length} rows (name, category, score, rating) as a plain table built by page script, to its drawn frame`,
      `  first in the tab: ${spread(app.peerCold)}`,
      `  again: ${spread(app.peerWarm)}`,
      `ratio report / plain table: cold ${ratio(app.cold, app.peerCold)}, warm ${ratio(app.warm, app.peerWarm)}`,
      `exported page (no target): ${COUNT} businesses ${size(built.html)}; ${LARGE} businesses ${size(large.html)}`,
      `Chromium page.pdf() of the ${COUNT}-business exported page, A4, JavaScript off (no target): first ${pdf[0]!.toFixed(0)} ms, then ${spread(pdf.slice(1))}`,
      `SavePdf (host): see host bench`,
    ].join("\n"),
  );
}, 600_000);
