import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { addToPipeline, pipelineEnv } from "../src/pipeline/operations.ts";
import { STAGES, type Stage } from "../src/pipeline/stages.ts";
import type { WorkspaceDoc } from "../src/store/document.ts";
import { scannedWorkspace } from "../test/e2e/business-fixture.ts";
import { launch, serveDist, type Session, type StaticServer } from "../test/e2e/harness.ts";
import { openSeeded } from "../test/e2e/seeded.ts";
import { median, ratio, spread } from "./figures.ts";

const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const COUNT = 5000;
/** Fresh tabs per page measured first: each gives one cold figure. */
const TABS = 5;
const WARM_PER_TAB = 2;
const MOVES_PER_TAB = 3;
/** How the leads spread over the stages: every column has cards, most are new. */
const SPREAD: Stage[] = ["new", "new", "new", "new", "researching", "researching", "contacted", "proposal", "won", "lost"];
const FROM: Stage = "new";
const TO: Stage = "researching";

/** A scanned workspace with every business a lead, spread over all six stages. */
function boardWorkspace(now: number): WorkspaceDoc {
  let doc = scannedWorkspace(ID, COUNT, now);
  const env = pipelineEnv(doc, now);
  const byStage = new Map<Stage, string[]>(STAGES.map((s) => [s, []]));
  doc.businessOrder.forEach((id, i) => byStage.get(SPREAD[i % SPREAD.length]!)!.push(id));
  for (const [stage, businessIds] of byStage) doc = addToPipeline(doc, { businessIds, stage, at: now - 86_400_000 }, env);
  return doc;
}

async function open(session: Session, server: StaticServer, docText: string): Promise<Page> {
  const { page } = await openSeeded(session.context, { id: ID, email: EMAIL, docText, origin: server.origin, at: "/?nosplash#/dashboard", ready: ".dashboard" });
  return page;
}

async function toDashboard(page: Page): Promise<void> {
  await page.evaluate(() => (location.hash = "/dashboard"));
  await page.waitForSelector(".dashboard");
}

/** From the route change to the end of the frame that draws the page once `shown` holds. */
function timeToShown(page: Page, route: string, what: "board" | "rows"): Promise<number> {
  return page.evaluate(
    ({ route, what, stages }) =>
      new Promise<number>((resolve, reject) => {
        const start = performance.now();
        const shown = (): boolean => {
          if (what === "rows") return document.querySelector(".biz-list .biz-row[data-id]") !== null;
          const cols = [...document.querySelectorAll<HTMLElement>(".pipeline-board .pipeline-col")];
          return cols.length === stages && cols.every((c) => /\d/.test(c.querySelector(".col-count")?.textContent ?? "") && c.querySelector(".lead-card") !== null);
        };
        const giveUp = setTimeout(() => {
          observer.disconnect();
          reject(new Error(`${route} never showed`));
        }, 30_000);
        const observer = new MutationObserver(() => {
          if (!shown()) return;
          observer.disconnect();
          clearTimeout(giveUp);
          requestAnimationFrame(() => {
            // A message posted in the frame's callbacks arrives once the frame has been laid out and painted.
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve(performance.now() - start);
            channel.port2.postMessage(null);
          });
        });
        observer.observe(document.body, { childList: true, subtree: true });
        location.hash = route;
      }),
    { route, what, stages: STAGES.length },
  );
}

interface Change {
  ms: number;
  /** StoreWrite calls made between the input and the end of the frame that shows its result. */
  writesInFrame: number;
  /** StoreWrite calls made before the input. */
  writesBefore: number;
}

/**
 * Arms the page for one change: at the input event `trigger` (in the capture
 * phase, before the page sees it) the clock starts; it stops at the end of the
 * frame that draws `doneWhen`. The result lands in `window.__change`.
 */
function arm(page: Page, trigger: { type: string; key?: string }, doneWhen: { card?: string; counts?: Record<string, number>; historyItems?: number }): Promise<void> {
  return page.evaluate(
    ({ trigger, doneWhen }) => {
      const w = window as unknown as { __change: Promise<unknown>; __fakeHost: { log: { calls: Array<{ method: string }> } } };
      const writes = () => w.__fakeHost.log.calls.filter((c) => c.method === "StoreWrite").length;
      const count = (stage: string) => Number(document.querySelector(`.pipeline-col[data-stage=${stage}] .col-count`)?.textContent?.replace(/\D/g, "") ?? NaN);
      const done = (): boolean => {
        if (doneWhen.card && !document.querySelector(doneWhen.card)) return false;
        if (doneWhen.counts && Object.entries(doneWhen.counts).some(([stage, n]) => count(stage) !== n)) return false;
        if (doneWhen.historyItems !== undefined && document.querySelectorAll(".biz-drawer .lead-history li").length !== doneWhen.historyItems) return false;
        return true;
      };
      w.__change = new Promise((resolve) => {
        const onInput = (e: Event) => {
          if (trigger.key && (e as KeyboardEvent).key !== trigger.key) return;
          window.removeEventListener(trigger.type, onInput, true);
          const start = performance.now();
          const writesBefore = writes();
          const observer = new MutationObserver(() => {
            if (!done()) return;
            observer.disconnect();
            requestAnimationFrame(() => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve({ ms: performance.now() - start, writesInFrame: writes() - writesBefore, writesBefore });
              channel.port2.postMessage(null);
            });
          });
          observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        };
        window.addEventListener(trigger.type, onInput, true);
      });
    },
    { trigger, doneWhen },
  );
}

async function settle(page: Page, change: Change): Promise<Change> {
  // The save of this change, so that it never falls inside the next one's frame.
  await page.waitForFunction(
    (n) => (window as unknown as { __fakeHost: { log: { calls: Array<{ method: string }> } } }).__fakeHost.log.calls.filter((c) => c.method === "StoreWrite").length > n,
    change.writesBefore + change.writesInFrame,
    { timeout: 30_000, polling: 50 },
  );
  return change;
}

const result = (page: Page) => page.evaluate(() => (window as unknown as { __change: Promise<Change> }).__change);

/** Alt+→ on the first card of the new leads: it goes to the next column. */
async function keyboardMove(page: Page): Promise<Change> {
  const id = await page.$eval(`.pipeline-col[data-stage=${FROM}] .lead-card`, (c) => (c as HTMLElement).dataset.card!);
  const counts = await page.$$eval(".pipeline-col", (cols) => Object.fromEntries(cols.map((c) => [(c as HTMLElement).dataset.stage!, Number(c.querySelector(".col-count")!.textContent!.replace(/\D/g, ""))])));
  await page.focus(`[data-card="${id}"]`);
  await arm(page, { type: "keydown", key: "ArrowRight" }, { card: `.pipeline-col[data-stage=${TO}] [data-card="${id}"]`, counts: { [FROM]: counts[FROM]! - 1, [TO]: counts[TO]! + 1 } });
  await page.keyboard.press("Alt+ArrowRight");
  return settle(page, await result(page));
}

/** The floor: the same change made from the business's drawer, with no board on the page. */
async function drawerMove(page: Page, doc: WorkspaceDoc, id: string): Promise<Change> {
  await page.evaluate((id) => (location.hash = `/businesses/${encodeURIComponent(id)}`), id);
  await page.waitForFunction((name) => document.querySelector(".biz-drawer h2")?.textContent === name && document.querySelector(".biz-drawer select[name=lead-stage]"), doc.businesses[id]!.name);
  const items = await page.$$eval(".biz-drawer .lead-history li", (li) => li.length);
  await arm(page, { type: "change" }, { historyItems: items + 1 });
  await page.selectOption(".biz-drawer select[name=lead-stage]", TO);
  return settle(page, await result(page));
}

test(`pipeline board of ${COUNT} leads`, async () => {
  const doc = boardWorkspace(Date.now());
  const docText = JSON.stringify(doc);
  // Leads the board never reaches first: its moves take the top of the new column.
  const floorIds = doc.businessOrder.filter((id, i) => SPREAD[i % SPREAD.length] === FROM).slice(-TABS * MOVES_PER_TAB);
  const server = await serveDist();
  const session = await launch();
  const f = { board: [] as number[], boardWarm: [] as number[], rows: [] as number[], rowsWarm: [] as number[], move: [] as number[], moveWarm: [] as number[], floor: [] as number[], floorWarm: [] as number[], writes: [] as number[] };
  try {
    for (let tab = 0; tab < TABS; tab++) {
      // The board first, straight after start-up: its code is not loaded, no lead is grouped.
      const page = await open(session, server, docText);
      f.board.push(await timeToShown(page, "/pipeline", "board"));
      for (let again = 0; again < WARM_PER_TAB; again++) {
        await toDashboard(page);
        f.boardWarm.push(await timeToShown(page, "/pipeline", "board"));
      }
      for (let m = 0; m < MOVES_PER_TAB; m++) {
        const moved = await keyboardMove(page);
        (m === 0 ? f.move : f.moveWarm).push(moved.ms);
        f.writes.push(moved.writesInFrame);
      }
      for (let m = 0; m < MOVES_PER_TAB; m++) {
        const floor = await drawerMove(page, doc, floorIds[tab * MOVES_PER_TAB + m]!);
        (m === 0 ? f.floor : f.floorWarm).push(floor.ms);
      }
      await page.close();

      // The peer in a tab of its own, so that it too starts cold: the businesses list's first rows.
      const peer = await open(session, server, docText);
      f.rows.push(await timeToShown(peer, "/businesses", "rows"));
      for (let again = 0; again < WARM_PER_TAB; again++) {
        await toDashboard(peer);
        f.rowsWarm.push(await timeToShown(peer, "/businesses", "rows"));
      }
      await peer.close();
    }
  } finally {
    await session.close();
    await server.close();
  }
  const verdict = (xs: number[], target: number) => (median(xs) <= target ? "within target" : "OVER TARGET");
  const writes = f.writes.reduce((n, x) => n + x, 0);
  console.log(
    [
      `pipeline board of ${COUNT} leads, from navigation to the frame drawing every column's first cards and counts (target ≤ 500 ms):`,
      `  cold (code not loaded, leads not grouped): ${spread(f.board)}; ${verdict(f.board, 500)}`,
      `  warm (page seen before): ${spread(f.boardWarm)}; ${verdict(f.boardWarm, 500)}`,
      `peer: the businesses list's first rows of the same workspace`,
      `  cold: ${spread(f.rows)}`,
      `  warm: ${spread(f.rowsWarm)}`,
      `ratio board / list: cold ${ratio(f.board, f.rows)}, warm ${ratio(f.boardWarm, f.rowsWarm)}`,
      `keyboard move of one card (Alt+→, ${FROM} → ${TO}), from the key to the frame with the card in its new column and both counts updated (target ≤ 50 ms):`,
      `  first in the tab: ${spread(f.move)}; ${verdict(f.move, 50)}`,
      `  again: ${spread(f.moveWarm)}; ${verdict(f.moveWarm, 50)}`,
      `floor: the same one-business change through store.change from the business's drawer on /businesses/<id> (no board), to the frame showing it:`,
      `  first in the tab: ${spread(f.floor)}`,
      `  again: ${spread(f.floorWarm)}`,
      `ratio move / floor: first ${ratio(f.move, f.floor)}, again ${ratio(f.moveWarm, f.floorWarm)}`,
      `StoreWrite calls inside the move's frame: ${writes} in ${f.writes.length} moves (must be 0)`,
    ].join("\n"),
  );
  expect(writes, "a save ran inside a move's frame").toBe(0);
}, 900_000);
