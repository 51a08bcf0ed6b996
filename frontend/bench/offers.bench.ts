import type { Page } from "playwright-core";
import { test } from "vitest";
import { offersOf } from "../src/offers/offers.ts";
import type { WorkspaceDoc } from "../src/store/document.ts";
import { launch, serveDist, type Session, type StaticServer } from "../test/e2e/harness.ts";
import { openSeeded } from "../test/e2e/seeded.ts";
import { ratio, saved, saves, spread, timeToFrame, verdict, visit, type Shown } from "./figures.ts";
import { EMAIL, ID, openLead, salesWorkspace, SIZE } from "./sales-workspace.ts";

/** Fresh tabs, each giving one cold figure of every kind; every tab then gives WARM_PER_TAB warm ones. */
const TABS = 5;
const WARM_PER_TAB = 2;
const TARGET = 50;
const HELP: Shown[] = [{ selector: ".page-header .purpose", text: "Answers to common questions about Brindlemoor." }];

async function open(session: Session, server: StaticServer, docText: string): Promise<Page> {
  const { page } = await openSeeded(session.context, { id: ID, email: EMAIL, docText, origin: server.origin, at: "/?nosplash#/dashboard", ready: ".dashboard" });
  return page;
}

const toDashboard = (page: Page) => visit(page, "/dashboard", ".dashboard");

/** The floor: a page that works nothing out. */
function helpPage(page: Page): Promise<number> {
  return timeToFrame(page, { route: "/help" }, HELP);
}

/**
 * A new offer with the four ways a one-time project can be paid (the form
 * starts with two), timed from the click on Save to the frame where the
 * offers list shows it first with its four quotes.
 */
async function saveNewOffer(page: Page, name: string): Promise<number> {
  await visit(page, "/offers?edit=new", ".offer-editor");
  await page.fill("input[name=offer-name]", name);
  for (const kind of ["deposit", "monthly"]) {
    await page.selectOption("select[name=option-kind]", kind);
    await page.click("button[name=add-option]");
  }
  await page.waitForFunction(() => document.querySelectorAll(".offer-editor .option-row").length === 4);
  const before = await saves(page);
  const ms = await timeToFrame(
    page,
    { event: "click" },
    [
      { selector: ".offer-cards .offer-card:first-child .offer-name", text: name },
      { selector: ".offer-cards .offer-card:first-child .offer-quotes li", count: 4 },
    ],
    () => page.click("button[name=save-offer]"),
  );
  await saved(page, before);
  return ms;
}

/** "New proposal" from the business's drawer, timed from the click on Create proposal to the frame with the document's price block. */
async function newProposal(page: Page, doc: WorkspaceDoc, businessId: string, offerId: string): Promise<number> {
  await visit(page, `/businesses/${encodeURIComponent(businessId)}`, ".biz-drawer button[name=new-proposal]");
  await page.click(".biz-drawer button[name=new-proposal]");
  await page.selectOption(".new-proposal select[name=proposal-offer]", offerId);
  const title = `${offersOf(doc).find((o) => o.id === offerId)!.name} for ${doc.businesses[businessId]!.name}`;
  const before = await saves(page);
  const ms = await timeToFrame(
    page,
    { event: "click" },
    [
      { selector: ".proposal-top h1", text: title },
      { selector: ".proposal-paper .bm-proposal .prop-price .prop-total" },
    ],
    () => page.click(".new-proposal button[name=create-proposal]"),
  );
  await saved(page, before);
  return ms;
}

test(`a new offer and a new proposal in a workspace of ${SIZE.businesses} businesses`, async () => {
  const doc = salesWorkspace(Date.now());
  const docText = JSON.stringify(doc);
  const offerIds = offersOf(doc).map((o) => o.id);
  const server = await serveDist();
  const session = await launch();
  const f = { help: [] as number[], helpWarm: [] as number[], offer: [] as number[], offerWarm: [] as number[], proposal: [] as number[], proposalWarm: [] as number[] };
  try {
    for (let tab = 0; tab < TABS; tab++) {
      const page = await open(session, server, docText);
      // Each first straight after start-up: its page's code not loaded, nothing of it worked out.
      for (let run = 0; run <= WARM_PER_TAB; run++) {
        const cold = run === 0;
        const n = tab * (WARM_PER_TAB + 1) + run;
        (cold ? f.help : f.helpWarm).push(await helpPage(page));
        await toDashboard(page);
        (cold ? f.offer : f.offerWarm).push(await saveNewOffer(page, `Review kit ${n + 1}`));
        await toDashboard(page);
        (cold ? f.proposal : f.proposalWarm).push(await newProposal(page, doc, openLead(doc, n), offerIds[n % offerIds.length]!));
        await toDashboard(page);
      }
      await page.close();
    }
  } finally {
    await session.close();
    await server.close();
  }
  const within = (xs: number[], warm: number[]) => `${verdict(xs, TARGET)} cold, ${verdict(warm, TARGET)} warm`;
  console.log(
    [
      `workspace: ${SIZE.businesses} businesses (all leads), ${SIZE.offers} offers, ${SIZE.proposals} proposals, ${SIZE.sent} sent messages`,
      `(a) saving a new offer with four ways to pay, from the click on Save to the frame where the offers list shows it with its four quotes (target ≤ ${TARGET} ms): ${within(f.offer, f.offerWarm)}`,
      `  cold (first save in the tab): ${spread(f.offer)}`,
      `  warm: ${spread(f.offerWarm)}`,
      `(b) "New proposal" for one business and one offer, from the click on Create proposal to the frame where the proposal page shows its document with the price block (target ≤ ${TARGET} ms): ${within(f.proposal, f.proposalWarm)}`,
      `  cold (proposal page's code not loaded): ${spread(f.proposal)}`,
      `  warm: ${spread(f.proposalWarm)}`,
      `floor: navigating to /help, to its next frame (target ≤ ${TARGET} ms): ${within(f.help, f.helpWarm)}`,
      `  cold (first visit in the tab): ${spread(f.help)}`,
      `  warm: ${spread(f.helpWarm)}`,
      `ratio offer / floor: cold ${ratio(f.offer, f.help)}, warm ${ratio(f.offerWarm, f.helpWarm)}`,
      `ratio proposal / floor: cold ${ratio(f.proposal, f.help)}, warm ${ratio(f.proposalWarm, f.helpWarm)}`,
    ].join("\n"),
  );
}, 900_000);
