import { test } from "vitest";
import type { Page } from "playwright-core";
import { scannedWorkspace } from "../test/e2e/business-fixture.ts";
import { launch, serveDist, type Session, type StaticServer } from "../test/e2e/harness.ts";
import { openSeeded } from "../test/e2e/seeded.ts";

const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const COUNT = 5000;

async function signedIn(session: Session, server: StaticServer, docText: string): Promise<Page> {
  const { page } = await openSeeded(session.context, { id: ID, email: EMAIL, docText, origin: server.origin, at: "/?nosplash#/dashboard", ready: ".layout" });
  return page;
}

/** From the route change to the frame after the first business row is in the page. */
function timeToFirstRows(page: Page): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const start = performance.now();
        const done = () => requestAnimationFrame(() => resolve(performance.now() - start));
        const observer = new MutationObserver(() => {
          if (document.querySelector(".biz-list .biz-row[data-id]")) {
            observer.disconnect();
            done();
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
        location.hash = "/businesses";
      }),
  );
}

/** From the first rows to the moment the list is ranked (no "Ranking by opportunity" note left). */
async function timeToRanked(page: Page): Promise<number> {
  const start = await page.evaluate(() => performance.now());
  await page.waitForFunction(() => document.querySelector(".biz-list") && !document.querySelector(".ranking-note"), undefined, { timeout: 60_000, polling: 20 });
  return (await page.evaluate(() => performance.now())) - start;
}

/** Scrolls the list a screenful per frame and gives the frame times. */
function scrollFrames(page: Page, frames: number): Promise<number[]> {
  return page.evaluate(
    (n) =>
      new Promise<number[]>((resolve) => {
        const list = document.querySelector(".biz-list") as HTMLElement;
        const times: number[] = [];
        let last = performance.now();
        let i = 0;
        const step = () => {
          const now = performance.now();
          if (i > 0) times.push(now - last);
          last = now;
          if (i++ >= n) return resolve(times);
          list.scrollTop += 600;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    frames,
  );
}

test(`first rows of a ${COUNT}-business list`, async () => {
  const docText = JSON.stringify(scannedWorkspace(ID, COUNT));
  const server = await serveDist();
  const session = await launch();
  const cold: number[] = [];
  const warm: number[] = [];
  const ranked: number[] = [];
  let frames: number[] = [];
  try {
    for (let run = 0; run < 3; run++) {
      const page = await signedIn(session, server, docText);
      // Straight after start-up: the page's code is not loaded and no business is scored yet.
      cold.push(await timeToFirstRows(page));
      ranked.push(cold.at(-1)! + (await timeToRanked(page)));
      for (let again = 0; again < 3; again++) {
        await page.evaluate(() => (location.hash = "/dashboard"));
        await page.waitForSelector(".dashboard");
        warm.push(await timeToFirstRows(page));
      }
      if (run === 0) frames = await scrollFrames(page, 120);
      await page.close();
    }
  } finally {
    await session.close();
    await server.close();
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const sortedFrames = [...frames].sort((a, b) => a - b);
  console.log(
    [
      `${COUNT} businesses, first rows after opening the page (target ≤ 500 ms):`,
      `  cold (code not loaded, nothing scored): median ${median(cold).toFixed(0)} ms, worst ${Math.max(...cold).toFixed(0)} ms`,
      `  cold, until ranked by opportunity: median ${median(ranked).toFixed(0)} ms, worst ${Math.max(...ranked).toFixed(0)} ms`,
      `  warm (page seen before): median ${median(warm).toFixed(0)} ms, worst ${Math.max(...warm).toFixed(0)} ms`,
      `scrolling a screenful per frame: median frame ${median(frames).toFixed(1)} ms, 95th percentile ${sortedFrames[Math.floor(sortedFrames.length * 0.95)]!.toFixed(1)} ms`,
    ].join("\n"),
  );
}, 300_000);
