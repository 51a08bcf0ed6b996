import { beforeEach, describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import type { Finding, ProposalRecord } from "../../src/offers/types.ts";
import { leadOf } from "../../src/pipeline/lead.ts";
import type { FindingSource } from "../../src/proposals/findings.ts";
import {
  acceptInPreview, createProposal, declineInPreview, duplicateProposal, markSent, noteComposerOpened, putBackProposal, recordAnswer, removeProposal,
  reopenProposal, undoStep, updateProposal, validityFrom, type ProposalEnv, type Stepped,
} from "../../src/proposals/operations.ts";
import { answerLabel, proposalById, proposalsOf } from "../../src/proposals/records.ts";
import { freezeNew, type Row, type WorkspaceDoc } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";
import { inZone } from "./in-zone.ts";

const DAY = 24 * 60 * 60 * 1000;
const T0 = Date.UTC(2026, 2, 2, 10, 0, 0);
const FOUND: Finding[] = [{ label: "Mobile layout", fact: "The homepage doesn’t adapt to phones" }];

function findings(website: Finding[] = FOUND, revenue: Finding[] = []): FindingSource {
  return { website: () => website, revenue: () => revenue };
}

function env(now = T0, over: Partial<ProposalEnv> = {}): ProposalEnv {
  return { now, meId: "me", firstName: "Ada", lang: "en", findings: findings(), ...over };
}

function biz(id: string, name: string, stage?: string): Row {
  const lead = stage ? { stage, ownerId: "me", value: 1000, nextStep: "", addedAt: T0 - 10 * DAY, movedAt: T0 - 10 * DAY, history: [{ stage, at: T0 - 10 * DAY }] } : null;
  return { id, name, category: "dentist", marketId: "mk_1", source: "google", lead, website: "harbour.example" };
}

function workspace(): WorkspaceDoc {
  return freezeNew(
    validDoc("ws_main_abcde", {
      members: [{ id: "me", name: "Ada Lovelace" }],
      businesses: {
        b_new: biz("b_new", "Harbour Dental", "new"),
        b_won: biz("b_won", "Quay Café", "won"),
        b_none: biz("b_none", "Bob & <Sons>"),
      },
      businessOrder: ["b_new", "b_won", "b_none"],
      offers: [
        { id: "of_site", name: "Website", billing: "one_time", price: 2400, paymentOptions: [{ id: "po_full", kind: "full" }, { id: "po_inst", kind: "installments", count: 6 }], uses: 2 },
      ],
      proposals: [],
    }),
  );
}

function create(doc: WorkspaceDoc, businessId: string, over: Partial<Parameters<typeof createProposal>[1]> = {}, e = env()): { doc: WorkspaceDoc; p: ProposalRecord } {
  const made = createProposal(doc, { businessId, offerId: "of_site", ...over }, e);
  return { doc: freezeNew(made.doc), p: proposalById(made.doc, made.id)! };
}

function stageOf(doc: WorkspaceDoc, id: string): string | null {
  return leadOf(doc.businesses[id])?.stage ?? null;
}

const sent = (doc: WorkspaceDoc, id: string, at = T0 + DAY) => freezeNew(markSent(doc, id, { at }, env(at)).doc);

beforeEach(() => {
  lang.value = "en";
});

describe("creating a proposal", () => {
  test("defaults: first option, draft, first in the list, valid 30 days, escaped intro keeping the first-name field", () => {
    const first = create(workspace(), "b_new");
    const { doc, p } = create(first.doc, "b_none");
    expect(proposalsOf(doc).map((x) => x.id)).toEqual([p.id, first.p.id]);
    expect(p).toMatchObject({ optionId: "po_full", status: "draft", includeDiagnosis: true, includeAudit: false, title: "Website for Bob & <Sons>", validUntil: validityFrom(T0) });
    expect(p.intro).toBe(
      "<p>Hi {{first_name|there}},</p>" +
        "<p>Thanks for taking the time to talk. Below is what we found when we checked Bob &amp; &lt;Sons&gt;’s website, and how we’d fix it.</p>" +
        "<p>Everything is fixed-price and in plain words. If anything is unclear, reply to my email and I’ll walk you through it.</p>",
    );
  });

  test.each([
    ["revenue findings: the audit paragraph", findings(FOUND, FOUND), {}, "looked at how Harbour Dental shows up online", true],
    ["website findings only", findings(FOUND, []), {}, "checked Harbour Dental’s website", false],
    ["website checks switched off", findings(FOUND, []), { includeDiagnosis: false }, "Here’s what we’d do for Harbour Dental", false],
    ["nothing found", findings([], []), {}, "Here’s what we’d do for Harbour Dental", false],
  ])("the second paragraph with %s", (_name, source, over, words, audit) => {
    const { p } = create(workspace(), "b_new", over, env(T0, { findings: source }));
    expect(p.intro).toContain(words);
    expect(p.includeAudit).toBe(audit);
  });

  test.each([
    ["a missing business", { businessId: "b_gone" }],
    ["a missing offer", { offerId: "of_gone" }],
  ])("%s: a fresh id and nothing created", (_name, over) => {
    const doc = workspace();
    const made = createProposal(doc, { businessId: "b_new", offerId: "of_site", ...over }, env());
    expect(made.doc).toBe(doc);
    expect(made.id).toMatch(/^pr_/);
  });
});

describe("validity in local calendar days", () => {
  test("30 days ahead at 23:59 across the spring clock change in Paris", async () => {
    const module = new URL("../../src/proposals/operations.ts", import.meta.url).pathname;
    // 20 March 2026 12:00 in Paris (UTC+1); summer time starts on 29 March.
    const [valid] = (await inZone("Europe/Paris", module, "validityFrom", [[Date.UTC(2026, 2, 20, 11)]])) as number[];
    expect(new Date(valid!).toISOString()).toBe("2026-04-19T21:59:00.000Z");
  });
});

describe("marking sent", () => {
  test("on day 40 the validity moves to 30 days after the send; on day 5 it is kept", () => {
    const { doc, p } = create(workspace(), "b_new");
    const late = proposalById(sent(doc, p.id, T0 + 40 * DAY), p.id)!;
    expect(late).toMatchObject({ status: "sent", sentAt: T0 + 40 * DAY, validUntil: validityFrom(T0 + 40 * DAY) });
    expect(proposalById(sent(doc, p.id, T0 + 5 * DAY), p.id)!.validUntil).toBe(p.validUntil);
  });

  test.each([
    [false, 1, 3],
    [true, 0, 2],
  ])("silent %s: %i offer_saved entries and %i uses", (silent, entries, uses) => {
    const { doc, p } = create(workspace(), "b_new");
    const next = markSent(noteComposerOpened(doc, p.id, env()), p.id, { silent }, env()).doc;
    expect(next.activity.filter((a) => a.kind === "offer_saved").length).toBe(entries);
    expect(next.offers[0]!.uses).toBe(uses);
    expect(proposalById(next, p.id)!.sendOpenedAt).toBeUndefined();
  });

  test.each([
    ["new", "proposal"],
    ["researching", "proposal"],
    ["contacted", "proposal"],
    ["proposal", "proposal"],
    ["won", "won"],
    ["lost", "lost"],
  ])("a lead in %s ends in %s", (stage, expected) => {
    const base = workspace();
    const doc = freezeNew({ ...base, businesses: { ...base.businesses, b_new: biz("b_new", "Harbour Dental", stage) } } as unknown as WorkspaceDoc);
    const { doc: withP, p } = create(doc, "b_new");
    expect(stageOf(sent(withP, p.id), "b_new")).toBe(expected);
  });
});

describe("answers", () => {
  test("an answer dated before the send is recorded at the send; who, note and channel in the activity", () => {
    const { doc, p } = create(workspace(), "b_new");
    const at = T0 + 2 * DAY;
    const next = recordAnswer(sent(doc, p.id), p.id, { outcome: "accepted", at: T0 - DAY, by: "  Dr. Ruiz ", via: "phone", note: "  Starts in May  ", optionId: "po_inst" }, env(at)).doc;
    expect(proposalById(next, p.id)).toMatchObject({ status: "accepted", decidedAt: T0 + DAY, acceptedBy: "Dr. Ruiz", decisionNote: "Starts in May", decidedVia: "phone", optionId: "po_inst", diagnosisSnapshot: FOUND });
    expect(next.activity.map((a) => a.text)).toContain("Ada recorded that Dr. Ruiz accepted “Website for Harbour Dental” by phone");
    expect(stageOf(next, "b_new")).toBe("won");
    expect(answerLabel(proposalById(next, p.id)!, "en")).toBe("Accepted by phone");
  });

  test.each([
    ["email", "", "Harbour Dental declined “Website for Harbour Dental” by email", "Declined by email"],
    ["in_person", "Ana", "Ana declined “Website for Harbour Dental” in person", "Declined in person"],
    ["other", "", "Harbour Dental declined “Website for Harbour Dental”", "Declined · answer recorded"],
  ] as const)("declined via %s", (via, by, text, label) => {
    const { doc, p } = create(workspace(), "b_new");
    const next = recordAnswer(sent(doc, p.id), p.id, { outcome: "declined", via, by }, env(T0 + 2 * DAY)).doc;
    expect(next.activity[0]!.text).toBe(`Ada recorded that ${text}`);
    expect(answerLabel(proposalById(next, p.id)!, "en")).toBe(label);
    expect(stageOf(next, "b_new")).toBe("proposal");
  });

  test("an option the offer lacks keeps the proposal's; a business without a lead joins the pipeline as won at the answer's time", () => {
    const { doc, p } = create(workspace(), "b_none");
    const at = T0 + 3 * DAY;
    const next = recordAnswer(sent(doc, p.id), p.id, { outcome: "accepted", optionId: "po_elsewhere", at: T0 + 2 * DAY }, env(at)).doc;
    expect(proposalById(next, p.id)!.optionId).toBe("po_full");
    expect(leadOf(next.businesses.b_none)).toMatchObject({ stage: "won", movedAt: T0 + 2 * DAY });
  });

  test("preview: accept names the client and wins the lead; decline leaves the lead", () => {
    const { doc, p } = create(workspace(), "b_new");
    const accepted = acceptInPreview(doc, p.id, "  Ana Ruiz ", env()).doc;
    expect(proposalById(accepted, p.id)).toMatchObject({ status: "accepted", acceptedBy: "Ana Ruiz", decidedAt: T0 });
    expect(accepted.activity[1]!.text).toBe("Ana Ruiz accepted “Website for Harbour Dental” in the proposal preview (simulated)");
    expect(stageOf(accepted, "b_new")).toBe("won");
    const declined = declineInPreview(doc, p.id, env()).doc;
    expect(proposalById(declined, p.id)!.status).toBe("declined");
    expect(declined.activity[0]!.text).toBe("“Website for Harbour Dental” was declined in the proposal preview (simulated)");
    expect(stageOf(declined, "b_new")).toBe("new");
  });
});

describe("undo", () => {
  const steps: Array<[string, boolean, (doc: WorkspaceDoc, id: string) => Stepped]> = [
    ["mark sent", false, (doc, id) => markSent(doc, id, {}, env())],
    ["a recorded acceptance", true, (doc, id) => recordAnswer(doc, id, { outcome: "accepted", via: "email" }, env(T0 + 2 * DAY))],
    ["a preview acceptance", false, (doc, id) => acceptInPreview(doc, id, "Ana", env())],
    ["a preview decline", false, (doc, id) => declineInPreview(doc, id, env())],
  ];

  test.each(steps)("%s puts back the proposal and lead and takes out its activity and use", (_name, afterSending, step) => {
    const made = create(workspace(), "b_new");
    const before = afterSending ? sent(made.doc, made.p.id) : made.doc;
    const done = step(before, made.p.id);
    expect(done.doc.activity.length).toBeGreaterThan(before.activity.length);
    const undone = undoStep(done.doc, done.undo!, T0 + 3 * DAY);
    expect(proposalsOf(undone)).toEqual(proposalsOf(before));
    expect(undone.businesses.b_new!.lead).toEqual(before.businesses.b_new!.lead);
    expect(undone.activity.map((a) => a.id)).toEqual(before.activity.map((a) => a.id));
    expect(undone.offers[0]!.uses).toBe(before.offers[0]!.uses);
  });

  test("an acceptance for a business that had no lead takes it out of the pipeline again", () => {
    const { doc, p } = create(workspace(), "b_none");
    const done = acceptInPreview(doc, p.id, "Bob", env());
    expect(stageOf(done.doc, "b_none")).toBe("won");
    expect(leadOf(undoStep(done.doc, done.undo!, T0).businesses.b_none)).toBeNull();
  });
});

describe("reopen, duplicate, remove and put back", () => {
  test.each([
    ["never sent", "draft", (d: WorkspaceDoc) => d],
    ["sent", "sent", (d: WorkspaceDoc, id: string) => sent(d, id)],
    ["viewed", "viewed", (d: WorkspaceDoc, id: string) => updateProposal(sent(d, id), id, { status: "viewed", viewedAt: T0 + DAY }, env())],
  ])("a decided proposal that was %s reopens as %s without its answer", (_name, expected, before) => {
    const { doc, p } = create(workspace(), "b_new");
    const decided = updateProposal(before(doc, p.id), p.id, { status: "declined" }, env());
    expect(proposalById(decided, p.id)!.diagnosisSnapshot).toEqual(FOUND);
    const reopened = proposalById(reopenProposal(decided, p.id, env()).doc, p.id)!;
    expect(reopened.status).toBe(expected);
    expect(reopened.diagnosisSnapshot).toBeUndefined();
  });

  test("a copy goes just before its original; removal gives the index; putting back clamps", () => {
    const a = create(workspace(), "b_new");
    const b = create(a.doc, "b_none");
    const copy = duplicateProposal(b.doc, a.p.id, env());
    expect(proposalsOf(copy.doc).map((x) => x.id)).toEqual([b.p.id, copy.id, a.p.id]);
    expect(proposalById(copy.doc, copy.id!)).toMatchObject({ title: "Website for Harbour Dental (copy)", status: "draft", intro: a.p.intro });
    const removed = removeProposal(b.doc, a.p.id);
    expect(removed.index).toBe(1);
    for (const [index, at] of [[-1, 0], [99, 1]] as const) {
      expect(proposalsOf(putBackProposal(removed.doc, removed.record!, index)).findIndex((x) => x.id === a.p.id)).toBe(at);
    }
    expect(putBackProposal(b.doc, removed.record!, 0)).toBe(b.doc);
  });
});

describe("calls that change nothing", () => {
  test.each([
    ["mark sent: a missing id", (d: WorkspaceDoc) => markSent(d, "pr_gone", {}, env()).doc],
    ["mark sent: not a draft", (d: WorkspaceDoc, id: string) => markSent(d, id, {}, env()).doc, true],
    ["an answer to a draft", (d: WorkspaceDoc, id: string) => recordAnswer(d, id, { outcome: "accepted" }, env()).doc],
    ["reopen an open proposal", (d: WorkspaceDoc, id: string) => reopenProposal(d, id, env()).doc],
    ["preview accept of a decided one", (d: WorkspaceDoc, id: string) => acceptInPreview(d, id, "Ana", env()).doc, "decided"],
    ["update a missing id", (d: WorkspaceDoc) => updateProposal(d, "pr_gone", { title: "New" }, env())],
    ["remove a missing id", (d: WorkspaceDoc) => removeProposal(d, "pr_gone").doc],
  ] as const)("%s", (_name, step, state?: true | "decided") => {
    const made = create(workspace(), "b_new");
    let doc = made.doc;
    if (state === true) doc = sent(doc, made.p.id);
    if (state === "decided") doc = freezeNew(declineInPreview(doc, made.p.id, env()).doc);
    expect(step(doc, made.p.id)).toBe(doc);
  });
});
