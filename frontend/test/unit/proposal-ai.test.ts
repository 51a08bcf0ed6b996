import { beforeEach, describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import { checkDraft } from "../../src/proposals/ai-check.ts";
import { draftProposal, DraftFailed, type DraftPhase, type DraftRequest, type DraftSeam } from "../../src/proposals/ai-draft.ts";
import { proposalById } from "../../src/proposals/records.ts";
import { freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";

const P1 = "We looked at your homepage and saw where new patients get stuck before they call.";
const P2 = "Our plan keeps your current look and fixes the parts that cost you calls.";
const L1 = "Rebuild the homepage so it adapts to phones";
const L2 = "Add a clear way to book from every page";
const GOOD = { title: "A website that works on phones", intro: [P1, P2], plan: [L1, L2] };

beforeEach(() => {
  lang.value = "en";
});

describe("checking the AI's draft", () => {
  test.each<[string, unknown, boolean, { title?: string; intro?: string[]; plan?: string[]; notes: string[] } | { error: string; notes?: string[] }]>([
    ["not an object", ["a list"], false, { error: "The AI answer wasn’t in the expected format." }],
    ["a 7-character title", { ...GOOD, title: "Website" }, false, { intro: [P1, P2], notes: ["Title: the AI’s text was too long or too short"] }],
    ["a 521-character paragraph", { ...GOOD, intro: [P1, "a".repeat(521)] }, false, { intro: [P1], notes: ["Introduction, paragraph 2: the AI’s text was too long or too short"] }],
    ["5 paragraphs", { ...GOOD, intro: [P1, P2, `${P1} Again.`, `${P2} Again.`, `${P1} Once more.`] }, false, {
      intro: [P1, P2, `${P1} Again.`, `${P2} Again.`], notes: ["Introduction, paragraph 5: the AI’s text was too long or too short"],
    }],
    ["repeats, without a note", { ...GOOD, intro: [P1, ` ${P1.toUpperCase()} `], plan: [L1, L2, L1] }, false, { intro: [P1], plan: [L1, L2], notes: [] }],
    ["white space collapsed", { ...GOOD, intro: `We looked at your   homepage\n\nand saw where new patients get stuck.` }, false, {
      intro: ["We looked at your homepage and saw where new patients get stuck."], notes: [],
    }],
    ["a digit, in any script", { ...GOOD, intro: [P1, "Your site loads in ٣ seconds on phones, which is slow."] }, false, {
      intro: [P1], notes: ["Introduction, paragraph 2: it gives a number (٣) the facts don’t hold"],
    }],
    ["a promise", { ...GOOD, plan: [L1, L2, "You’ll get more customers within weeks"] }, false, { plan: [L1, L2], notes: ["Plan, line 3: it promises results nobody can guarantee"] }],
    ["reviews for a real business", { ...GOOD, plan: [L1, L2, "Ask happy patients for a Google review"] }, false, {
      plan: [L1, L2], notes: ["Plan, line 3: it mentions reviews or ratings, which this business has none of"],
    }],
    ["reviews for a sample business", { ...GOOD, plan: [L1, L2, "Ask happy patients for a Google review"] }, true, { plan: [L1, L2, "Ask happy patients for a Google review"], notes: [] }],
    ["rankings, in French", { ...GOOD, plan: [L1, L2, "Monter en première page sur Google Maps"] }, false, {
      plan: [L1, L2], notes: ["Plan, line 3: it mentions search rankings, which aren’t known"],
    }],
    ["a claim", { ...GOOD, intro: [P1, "We are an award-winning team that builds sites for dentists."] }, false, {
      intro: [P1], notes: ["Introduction, paragraph 2: it makes a claim (award, guarantee, testimonial) the facts don’t back"],
    }],
    ["exactly one plan line passing", { ...GOOD, plan: [L1, "Short"] }, false, {
      intro: [P1, P2], plan: [], notes: ["Plan, line 2: the AI’s text was too long or too short", "Plan: fewer than two lines passed the checks"],
    }],
    ["nothing left: the first note", { title: "A website that works on phones", intro: ["Too short"], plan: [] }, false, { error: "Introduction, paragraph 1: the AI’s text was too long or too short" }],
    ["nothing left and nothing noted", { title: "A website that works on phones" }, false, { error: "The AI’s text couldn’t be used." }],
  ])("%s", (_name, answer, sample, expected) => {
    const result = checkDraft(answer, sample);
    if ("error" in expected) {
      expect(result).toMatchObject({ ok: false, error: expected.error });
      return;
    }
    expect(result).toMatchObject({ ok: true, ...expected });
  });
});

describe("the drafting flow", () => {
  function workspace(): WorkspaceDoc {
    return freezeNew(
      validDoc("ws_main_abcde", {
        businesses: { b_a: { id: "b_a", name: "Harbour Dental", category: "dentist", neighborhood: "Old Port", source: "google", website: "harbour.example" } },
        businessOrder: ["b_a"],
        offers: [{ id: "of_site", name: "Website", description: "A fast site.", includes: ["Five pages"], billing: "one_time", price: 2400, paymentOptions: [{ id: "po_full", kind: "full" }] }],
        proposals: [{ id: "pr_a", businessId: "b_a", offerId: "of_site", optionId: "po_full", title: "Website for Harbour Dental", intro: "<p>Old</p>", includeAudit: false, includeDiagnosis: true, status: "draft", createdAt: 0, updatedAt: 0, validUntil: 1 }],
      }),
    );
  }

  function deps(seam: DraftSeam, phases: DraftPhase[], holder: { doc: WorkspaceDoc }) {
    return {
      doc: () => holder.doc,
      change: (step: (d: WorkspaceDoc) => WorkspaceDoc) => void (holder.doc = freezeNew(step(holder.doc))),
      env: () => ({ now: 5, meId: "me", firstName: "Ada", lang: "en" as const, findings: { website: () => [{ label: "Mobile layout", fact: "Not made for phones" }], revenue: () => [] } }),
      agencyName: "Northside",
      onProgress: (p: DraftPhase) => void phases.push(p),
      seam,
    };
  }

  test("asks as a proposal task with the facts, reports thinking then writing, and puts the kept words in place", async () => {
    const holder = { doc: workspace() };
    const phases: DraftPhase[] = [];
    let asked: DraftRequest | null = null;
    const seam: DraftSeam = async (request) => {
      asked = request;
      return { ...GOOD, intro: [P1, "We are an award-winning team that builds sites for dentists."] };
    };
    const done = await draftProposal("pr_a", deps(seam, phases, holder), new AbortController().signal);
    expect(asked).toMatchObject({ task: "proposal", json: true, effort: "high", maxOutputTokens: 5000, timeoutMs: 300_000 });
    expect(asked!.prompt).toContain("Harbour Dental");
    expect(asked!.prompt).toContain("Neighbourhood: Old Port");
    expect(asked!.prompt).toContain("Mobile layout: Not made for phones");
    expect(asked!.prompt).toContain("Agency: Northside");
    expect(phases).toEqual(["thinking", "writing"]);
    expect(done.notes).toHaveLength(1);
    expect(proposalById(holder.doc, "pr_a")).toMatchObject({ title: GOOD.title, intro: `<p>${P1}</p>`, plan: [L1, L2] });
  });

  test.each([
    ["the offer vanished while the AI wrote", (d: WorkspaceDoc) => freezeNew({ ...d, offers: [] }), "The business or the offer is gone."],
    ["the answer was unusable", (d: WorkspaceDoc) => d, "The AI’s text couldn’t be used."],
  ])("fails when %s, changing nothing", async (_name, meanwhile, message) => {
    const holder = { doc: workspace() };
    const before = holder.doc;
    const seam: DraftSeam = async () => {
      holder.doc = meanwhile(holder.doc);
      return message.startsWith("The AI") ? {} : GOOD;
    };
    const failure = await draftProposal("pr_a", deps(seam, [], holder), new AbortController().signal).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(DraftFailed);
    expect((failure as Error).message).toBe(message);
    expect(proposalById(holder.doc, "pr_a")).toEqual(proposalById(before, "pr_a"));
  });
});
