// The workspace the offer, proposal and call benches work in: a finished
// scan whose businesses are all leads, with offers, proposals made from them
// and a sent-mail list as large as a year of outreach leaves it. Built with
// the program's own pure steps, so the records are the ones the pages read.

import { newOffer, offersOf, saveOffer } from "../src/offers/offers.ts";
import { newOption } from "../src/offers/options.ts";
import type { PaymentKind } from "../src/offers/types.ts";
import { addToPipeline, pipelineEnv } from "../src/pipeline/operations.ts";
import { STAGES, type Stage } from "../src/pipeline/stages.ts";
import { createProposal } from "../src/proposals/operations.ts";
import { firstName } from "../src/store/activity.ts";
import type { Row, WorkspaceDoc } from "../src/store/document.ts";
import { scannedWorkspace } from "../test/e2e/business-fixture.ts";

export const ID = "ws_main_abcde";
export const EMAIL = "ann@harbour.example";
export const SIZE = { businesses: 5000, offers: 20, proposals: 500, sent: 5000 } as const;

/** How the leads spread over the stages: every column has cards, most are new. */
const SPREAD: Stage[] = ["new", "new", "new", "new", "researching", "researching", "contacted", "proposal", "won", "lost"];
const DAY = 86_400_000;

function withLeads(doc: WorkspaceDoc, now: number): WorkspaceDoc {
  const env = pipelineEnv(doc, now);
  const byStage = new Map<Stage, string[]>(STAGES.map((s) => [s, []]));
  doc.businessOrder.forEach((id, i) => byStage.get(SPREAD[i % SPREAD.length]!)!.push(id));
  let next = doc;
  for (const [stage, businessIds] of byStage) next = addToPipeline(next, { businessIds, stage, at: now - DAY }, env);
  return next;
}

/** Offers of both billings, each with every way to pay its billing allows. */
function withOffers(doc: WorkspaceDoc, now: number): WorkspaceDoc {
  let next = doc;
  for (let i = 0; i < SIZE.offers; i++) {
    const monthly = i % 4 === 3;
    const kinds: PaymentKind[] = monthly ? ["full", "monthly"] : ["full", "installments", "deposit", "monthly"];
    const at = now - (SIZE.offers - i) * DAY;
    const offer = {
      ...newOffer(at),
      name: `${monthly ? "Care plan" : "Website"} ${i + 1}`,
      description: "A fast site that works on phones and takes bookings.",
      includes: ["Five pages", "Online booking", "Hosting for a year"],
      billing: monthly ? ("monthly" as const) : ("one_time" as const),
      price: monthly ? 149 + i * 10 : 1500 + i * 100,
      ...(i % 3 === 0 ? { setupFee: 300 } : {}),
      paymentOptions: kinds.map((k) => newOption(k, monthly ? "monthly" : "one_time")),
    };
    next = saveOffer(next, offer, at);
  }
  return next;
}

function withProposals(doc: WorkspaceDoc, now: number): WorkspaceDoc {
  const offers = offersOf(doc);
  const env = { now, meId: doc.meId, firstName: firstName(doc), lang: "en" as const };
  let next = doc;
  for (let i = 0; i < SIZE.proposals; i++) {
    const offer = offers[i % offers.length]!;
    const businessId = doc.businessOrder[(i * 7) % doc.businessOrder.length]!;
    next = createProposal(next, { businessId, offerId: offer.id, optionId: offer.paymentOptions[i % offer.paymentOptions.length]!.id }, { ...env, now: now - (SIZE.proposals - i) * 3_600_000 }).doc;
  }
  return next;
}

/** Real sends as the mail program records them: one a business, a minute apart, newest last. */
function sentMail(doc: WorkspaceDoc, now: number): Row[] {
  return Array.from({ length: SIZE.sent }, (_, i) => {
    const b = doc.businesses[doc.businessOrder[i % doc.businessOrder.length]!]!;
    const subject = `A quicker website for ${b.name}`;
    const text = `Hi there,\n\nI looked at ${b.name}'s website and found three things that cost you bookings.\n\nAnn`;
    return {
      id: `ml_${String(i).padStart(5, "0")}`, folder: "sent", status: "sent", businessId: b.id, to: `hello@shop${i}.example`, from: EMAIL,
      at: now - (SIZE.sent - i) * 60_000, subject, text, html: `<p>${text.replace(/\n\n/g, "</p><p>")}</p>`,
    };
  });
}

export function salesWorkspace(now: number): WorkspaceDoc {
  let doc = scannedWorkspace(ID, SIZE.businesses, now);
  doc = { ...doc, members: [{ id: "me", name: "Ann Harbour" }] } as WorkspaceDoc;
  doc = withProposals(withOffers(withLeads(doc, now), now), now);
  return { ...doc, mail: sentMail(doc, now) };
}

/** The n-th business that is an open lead not yet in a proposal: a fresh one to propose to or call. */
export function openLead(doc: WorkspaceDoc, n: number): string {
  const proposed = new Set((doc.proposals ?? []).map((p) => p.businessId));
  const open = doc.businessOrder.filter((id, i) => SPREAD[i % SPREAD.length] === "new" && !proposed.has(id));
  return open[n]!;
}
