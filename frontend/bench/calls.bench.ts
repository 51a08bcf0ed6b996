import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import type { WorkspaceDoc } from "../src/store/document.ts";
import { launch, serveDist, type Session, type StaticServer } from "../test/e2e/harness.ts";
import { openSeeded } from "../test/e2e/seeded.ts";
import { ratio, spread, timeToFrame, verdict, visit } from "./figures.ts";
import { EMAIL, ID, openLead, salesWorkspace, SIZE } from "./sales-workspace.ts";

/** Fresh tabs per page measured first: each gives one cold figure. */
const TABS = 5;
const WARM_PER_TAB = 2;
const NEXT_PER_TAB = 3;
const TARGET = 100;

async function open(session: Session, server: StaticServer, docText: string): Promise<Page> {
  const { page } = await openSeeded(session.context, { id: ID, email: EMAIL, docText, origin: server.origin, at: "/?nosplash#/dashboard", ready: ".dashboard" });
  return page;
}

const toDashboard = (page: Page) => visit(page, "/dashboard", ".dashboard");

/** From the route change to the frame with the business's name over its brief's opener. */
function callPage(page: Page, doc: WorkspaceDoc, id: string): Promise<number> {
  return timeToFrame(page, { route: `/call?business=${encodeURIComponent(id)}` }, [{ selector: ".call-head h2", text: doc.businesses[id]!.name }, { selector: ".call-opener" }]);
}

/** N on the call page: from the key to the frame with another business's opener. */
async function nextLead(page: Page): Promise<number> {
  const before = (await page.textContent(".call-head h2")) ?? "";
  const ms = await timeToFrame(page, { event: "keydown", key: "n" }, [{ selector: ".call-head h2", not: before }, { selector: ".call-opener" }], () => page.keyboard.press("n"));
  expect(page.url()).toContain("#/call?business=");
  return ms;
}

/** The peer: the same business's drawer, which works out the same score rows. */
function drawer(page: Page, doc: WorkspaceDoc, id: string): Promise<number> {
  return timeToFrame(page, { route: `/businesses/${encodeURIComponent(id)}` }, [{ selector: ".biz-drawer h2", text: doc.businesses[id]!.name }, { selector: ".biz-drawer .why-rows" }]);
}

test(`call brief in a workspace of ${SIZE.businesses} businesses`, async () => {
  const doc = salesWorkspace(Date.now());
  const docText = JSON.stringify(doc);
  const server = await serveDist();
  const session = await launch();
  const f = { call: [] as number[], callWarm: [] as number[], next: [] as number[], nextWarm: [] as number[], drawer: [] as number[], drawerWarm: [] as number[] };
  try {
    for (let tab = 0; tab < TABS; tab++) {
      const id = openLead(doc, tab);
      // The call page first, straight after start-up: its code not loaded, no brief or queue worked out.
      const page = await open(session, server, docText);
      f.call.push(await callPage(page, doc, id));
      for (let again = 0; again < WARM_PER_TAB; again++) {
        await toDashboard(page);
        f.callWarm.push(await callPage(page, doc, id));
      }
      for (let n = 0; n < NEXT_PER_TAB; n++) (n === 0 ? f.next : f.nextWarm).push(await nextLead(page));
      await page.close();

      // The peer in a tab of its own, so that it too starts cold.
      const peer = await open(session, server, docText);
      f.drawer.push(await drawer(peer, doc, id));
      for (let again = 0; again < WARM_PER_TAB; again++) {
        await toDashboard(peer);
        f.drawerWarm.push(await drawer(peer, doc, id));
      }
      await peer.close();
    }
  } finally {
    await session.close();
    await server.close();
  }
  console.log(
    [
      `workspace: ${SIZE.businesses} businesses (all leads), ${SIZE.offers} offers, ${SIZE.proposals} proposals, ${SIZE.sent} sent messages`,
      `call brief, from navigating to /call?business=<id> to the frame with the opener (target ≤ ${TARGET} ms):`,
      `  cold (code not loaded, queue and brief not worked out): ${spread(f.call)}; ${verdict(f.call, TARGET)}`,
      `  warm (page seen before): ${spread(f.callWarm)}; ${verdict(f.callWarm, TARGET)}`,
      `call brief, from "Next lead" (N) to the frame with the next business's opener (target ≤ ${TARGET} ms):`,
      `  first in the tab: ${spread(f.next)}; ${verdict(f.next, TARGET)}`,
      `  again: ${spread(f.nextWarm)}; ${verdict(f.nextWarm, TARGET)}`,
      `peer: the same business's drawer at /businesses/<id>, to the frame with its score rows`,
      `  cold: ${spread(f.drawer)}`,
      `  warm: ${spread(f.drawerWarm)}`,
      `ratio call page / drawer: cold ${ratio(f.call, f.drawer)}, warm ${ratio(f.callWarm, f.drawerWarm)}`,
      `ratio next lead / drawer (warm): first ${ratio(f.next, f.drawerWarm)}, again ${ratio(f.nextWarm, f.drawerWarm)}`,
    ].join("\n"),
  );
}, 900_000);
