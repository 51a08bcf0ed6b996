import { join } from "node:path";
import { beforeAll, describe, expect, test } from "vitest";
import { limitParam, newOption } from "../../src/offers/options.ts";
import { lowestPayment, priceText, proposalMoney, quoteOf, quotesOf, timeline, type MonthStats } from "../../src/offers/quotes.ts";
import type { OfferRecord, PaymentOption, ProposalRecord } from "../../src/offers/types.ts";
import {
  addUse, deleteOffer, duplicateOffer, newOffer, offerById, offerProblem, offersOf, proposalsUsing, putBackOffer, removeOffer, saveOffer, setArchived,
} from "../../src/offers/offers.ts";
import { freezeNew, type Row, type WorkspaceDoc } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";
import { inZone } from "./in-zone.ts";

function offer(over: Partial<OfferRecord> = {}): OfferRecord {
  return {
    id: "of_1", name: "Website", icon: "✨", description: "", color: "#007aff", includes: [], billing: "one_time", price: 2400,
    paymentOptions: [{ id: "po_full", kind: "full" }], goals: ["website"], uses: 0, archived: false, createdAt: 1, updatedAt: 1, ...over,
  };
}

const monthly = (over: Partial<OfferRecord> = {}) => offer({ billing: "monthly", price: 499, ...over });

describe("quotes", () => {
  type Row = [string, OfferRecord, Omit<PaymentOption, "id">, { total: number; upfront?: number; perPayment?: number; payments?: number; label: string; short: string; sentence: string }];
  test.each<Row>([
    ["2400 in 6 instalments", offer(), { kind: "installments", count: 6 },
      { total: 2400, perPayment: 400, payments: 6, label: "6 payments", short: "6 × $400", sentence: "$400 a month for 6 months, interest-free" }],
    ["2400 in 7 instalments rounds each up", offer(), { kind: "installments", count: 7 },
      { total: 2401, perPayment: 343, payments: 7, label: "7 payments", short: "7 × $343", sentence: "$343 a month for 7 months, interest-free" }],
    ["a count of 1 is read as 2", offer(), { kind: "installments", count: 1 },
      { total: 2400, perPayment: 1200, payments: 2, label: "2 payments", short: "2 × $1,200", sentence: "$1,200 a month for 2 months, interest-free" }],
    ["no count: 3", offer({ price: 1000 }), { kind: "installments" },
      { total: 1002, perPayment: 334, payments: 3, label: "3 payments", short: "3 × $334", sentence: "$334 a month for 3 months, interest-free" }],
    ["a 50 % deposit", offer(), { kind: "deposit", depositPct: 50 },
      { total: 2400, upfront: 1200, payments: 2, label: "50% deposit", short: "$1,200 now · $1,200 at launch", sentence: "$1,200 to start, then $1,200 when it goes live" }],
    ["a 95 % deposit is read as 90", offer(), { kind: "deposit", depositPct: 95 },
      { total: 2400, upfront: 2160, payments: 2, label: "90% deposit", short: "$2,160 now · $240 at launch", sentence: "$2,160 to start, then $240 when it goes live" }],
    ["a 5 % deposit is read as 10", offer(), { kind: "deposit", depositPct: 5 },
      { total: 2400, upfront: 240, payments: 2, label: "10% deposit", short: "$240 now · $2,160 at launch", sentence: "$240 to start, then $2,160 when it goes live" }],
    ["a one-time monthly plan", offer(), { kind: "monthly", months: 12 },
      { total: 2400, perPayment: 200, payments: 12, label: "12-month plan", short: "$200/mo", sentence: "$200 a month for 12 months" }],
    ["a one-time monthly plan of 1 month is read as 2", offer(), { kind: "monthly", months: 1 },
      { total: 2400, perPayment: 1200, payments: 2, label: "2-month plan", short: "$1,200/mo", sentence: "$1,200 a month for 2 months" }],
    ["paid in full", offer(), { kind: "full" },
      { total: 2400, upfront: 2400, payments: 1, label: "Pay in full", short: "$2,400", sentence: "$2,400 paid upfront" }],
    ["paid in full with 10 % off", offer(), { kind: "full", discountPct: 10 },
      { total: 2160, upfront: 2160, payments: 1, label: "Pay in full · 10% off", short: "$2,160", sentence: "$2,160 paid upfront (10% off)" }],
    ["a discount of 150 % is read as 100", offer(), { kind: "full", discountPct: 150 },
      { total: 0, upfront: 0, payments: 1, label: "Pay in full · 100% off", short: "$0", sentence: "$0 paid upfront (100% off)" }],
    ["a negative discount is read as none", offer(), { kind: "full", discountPct: -20 },
      { total: 2400, upfront: 2400, payments: 1, label: "Pay in full", short: "$2,400", sentence: "$2,400 paid upfront" }],
    ["one-time quotes leave the setup fee out", offer({ setupFee: 500 }), { kind: "installments", count: 6 },
      { total: 2400, perPayment: 400, payments: 6, label: "6 payments", short: "6 × $400", sentence: "$400 a month for 6 months, interest-free" }],
    ["a negative price is read as 0", offer({ price: -50 }), { kind: "full" },
      { total: 0, upfront: 0, payments: 1, label: "Pay in full", short: "$0", sentence: "$0 paid upfront" }],
    ["499 a month, 12 months upfront at 10 % off: unrounded", monthly(), { kind: "full", months: 12, discountPct: 10 },
      { total: 5389.2, upfront: 5389.2, label: "Pay 12 months upfront", short: "$5,389", sentence: "$5,389 for 12 months paid upfront (10% off)" }],
    ["prepaid months default to 12 and the setup fee is in the total, not the sentence", monthly({ price: 100, setupFee: 50 }), { kind: "full" },
      { total: 1250, upfront: 1250, label: "Pay 12 months upfront", short: "$1,250", sentence: "$1,200 for 12 months paid upfront" }],
    ["649 a month with a 990 setup on a 12-month plan", monthly({ price: 649, setupFee: 990 }), { kind: "monthly", months: 12 },
      { total: 8778, perPayment: 649, payments: 12, label: "12-month plan", short: "$649/mo", sentence: "$649 a month with a 12-month minimum, plus a one-time $990 setup" }],
    ["month to month", monthly({ price: 300 }), { kind: "monthly", months: 0 },
      { total: 300, perPayment: 300, label: "Month to month", short: "$300/mo", sentence: "$300 a month, cancel anytime" }],
    ["instalments of a monthly offer are its monthly plan", monthly({ price: 300 }), { kind: "installments", count: 6 },
      { total: 300, perPayment: 300, label: "Month to month", short: "$300/mo", sentence: "$300 a month, cancel anytime" }],
  ])("%s", (_name, o, option, expected) => {
    const q = quoteOf(o, { id: "po_x", ...option }, "en", "USD");
    expect(q).toEqual({ option: { id: "po_x", ...option }, ...expected });
  });

  test("French words and amounts", () => {
    const q = quoteOf(monthly(), { id: "po_x", kind: "full", months: 12, discountPct: 12.5 }, "fr", "EUR");
    expect(q.sentence).toBe("5\u202f240\u00a0€ pour 12 mois payés d’avance (12,5\u00a0% de remise)");
    expect(priceText(monthly(), "fr", "EUR")).toBe("499\u00a0€/mois");
  });

  test("all quotes in order, the lowest payment and the price text", () => {
    const o = offer({ paymentOptions: [{ id: "a", kind: "full" }, { id: "b", kind: "installments", count: 3 }, { id: "c", kind: "monthly", months: 12 }, { id: "d", kind: "deposit" }] });
    expect(quotesOf(o, "en", "USD").map((q) => q.option.id)).toEqual(["a", "b", "c", "d"]);
    expect(lowestPayment(o)).toBe(200);
    expect(lowestPayment(offer({ paymentOptions: [{ id: "a", kind: "full" }, { id: "d", kind: "deposit" }] }))).toBeNull();
    expect(priceText(o, "en", "USD")).toBe("$2,400");
    expect(priceText(monthly(), "en", "USD")).toBe("$499/mo");
  });

  test("the two timelines", () => {
    expect(timeline({ billing: "monthly" }, "en").map((s) => s.when)).toEqual(["Week 1", "Weeks 2–4", "Every month"]);
    expect(timeline({ billing: "one_time" }, "en")).toEqual([
      { when: "Week 1", what: "Kickoff call and access to what we need." },
      { when: "Weeks 2–3", what: "We build it and you review it with us." },
      { when: "Week 4", what: "Launch, then a check-in two weeks later." },
    ]);
    expect(timeline({ billing: "one_time" }, "fr")[0]!.when).toBe("Semaine 1");
  });
});

describe("payment options", () => {
  test.each<[PaymentOption["kind"], OfferRecord["billing"], Omit<PaymentOption, "id">]>([
    ["full", "one_time", { kind: "full" }],
    ["full", "monthly", { kind: "full", months: 12 }],
    ["installments", "one_time", { kind: "installments", count: 3 }],
    ["deposit", "one_time", { kind: "deposit", depositPct: 50 }],
    ["monthly", "one_time", { kind: "monthly", months: 12 }],
    ["monthly", "monthly", { kind: "monthly", months: 0 }],
  ])("a new %s option of a %s offer", (kind, billing, expected) => {
    expect(newOption(kind, billing, "po_1")).toEqual({ id: "po_1", ...expected });
  });

  test.each<[Parameters<typeof limitParam>[0], number, number]>([
    ["discountPct", 150, 100],
    ["discountPct", -1, 0],
    ["discountPct", 12.345, 12.35],
    ["depositPct", 95, 90],
    ["depositPct", 5, 10],
    ["count", 1, 2],
    ["count", 2.6, 3],
    ["months", -3, 0],
    ["months", Number.NaN, 0],
  ])("the editor keeps %s %s as %s", (key, typed, kept) => {
    expect(limitParam(key, typed)).toBe(kept);
  });
});

describe("computations", () => {
  const prepaid = monthly({ id: "of_pre", paymentOptions: [{ id: "po_pre", kind: "full", months: 12, discountPct: 10 }] });
  const service = monthly({ id: "of_srv", price: 649, setupFee: 990, paymentOptions: [{ id: "po_srv", kind: "monthly", months: 12 }] });
  const project = offer({ id: "of_prj", paymentOptions: [{ id: "po_a", kind: "full", discountPct: 10 }, { id: "po_b", kind: "installments", count: 7 }] });

  test.each<[string, Pick<ProposalRecord, "optionId"> | null, OfferRecord | undefined, { monthly: number; oneTime: number }]>([
    ["monthly offer paid upfront: the prepaid total over its months", { optionId: "po_pre" }, prepaid, { monthly: 449.1, oneTime: 0 }],
    ["monthly offer with a setup fee", { optionId: "po_srv" }, service, { monthly: 649, oneTime: 990 }],
    ["monthly offer prepaid with a setup fee", { optionId: "x" }, monthly({ price: 100, setupFee: 50, paymentOptions: [{ id: "f", kind: "full", months: 10 }] }), { monthly: 100, oneTime: 50 }],
    ["one-time offer: the chosen option's total", { optionId: "po_b" }, project, { monthly: 0, oneTime: 2401 }],
    ["an option the offer lost: its first", { optionId: "po_gone" }, project, { monthly: 0, oneTime: 2160 }],
    ["no proposal yet: the first option", null, project, { monthly: 0, oneTime: 2160 }],
    ["no offer", { optionId: "po_a" }, undefined, { monthly: 0, oneTime: 0 }],
    ["an offer without options", { optionId: "po_a" }, offer({ paymentOptions: [] }), { monthly: 0, oneTime: 0 }],
  ])("money of a proposal: %s", (_name, proposal, o, expected) => {
    const m = proposalMoney(proposal, o);
    expect(m.monthly).toBeCloseTo(expected.monthly, 9);
    expect(m.oneTime).toBeCloseTo(expected.oneTime, 9);
  });

  describe("month statistics in Paris time", () => {
    const offers = Object.fromEntries([prepaid, service, project].map((o) => [o.id, o]));
    type P = Pick<ProposalRecord, "status" | "offerId" | "optionId" | "decidedAt">;
    // 1 April 2026, 00:00 in Paris (summer time since 29 March) is 31 March, 22:00 UTC.
    const aprilFirst = Date.UTC(2026, 2, 31, 22, 0);
    const list: P[] = [
      { status: "draft", offerId: "of_srv", optionId: "po_srv" },
      { status: "viewed", offerId: "of_prj", optionId: "po_b" },
      { status: "sent", offerId: "of_gone", optionId: "po_x" },
      { status: "accepted", offerId: "of_pre", optionId: "po_pre", decidedAt: aprilFirst },
      { status: "accepted", offerId: "of_prj", optionId: "po_a", decidedAt: aprilFirst - 1 },
      { status: "declined", offerId: "of_srv", optionId: "po_srv", decidedAt: aprilFirst + 1000 },
      { status: "accepted", offerId: "of_srv", optionId: "po_srv" },
    ];
    let april: MonthStats, march: MonthStats, none: MonthStats, onlyOpen: MonthStats;
    beforeAll(async () => {
      const module = join(import.meta.dirname, "../../src/offers/quotes.ts");
      [april, march, none, onlyOpen] = (await inZone("Europe/Paris", module, "monthStats", [
        [list, offers, Date.UTC(2026, 3, 15, 12)],
        [list, offers, aprilFirst - 1],
        [[], offers, aprilFirst],
        [[{ status: "sent", offerId: "of_srv", optionId: "po_srv" }], offers, aprilFirst],
      ])) as [MonthStats, MonthStats, MonthStats, MonthStats];
    });

    test("the first instant of the month counts, the one before belongs to March", () => {
      expect(april.monthStart).toBe(aprilFirst);
      expect(april.open).toEqual({ count: 3, monthly: 649, oneTime: 990 + 2401 });
      expect(april.acceptedThisMonth.count).toBe(1);
      expect(april.acceptedThisMonth.monthly).toBeCloseTo(449.1, 9);
      expect(april.acceptedThisMonth.oneTime).toBe(0);
      expect([april.accepted, april.decided, april.winRate]).toEqual([3, 4, 0.75]);
    });

    test("late on the last evening of March, March began at midnight winter time", () => {
      expect(march.monthStart).toBe(Date.UTC(2026, 1, 28, 23, 0));
      expect(march.acceptedThisMonth.count).toBe(2);
      expect(march.acceptedThisMonth.oneTime).toBe(2160);
    });

    test("win rate with nothing decided", () => {
      for (const s of [none, onlyOpen]) expect([s.decided, s.winRate]).toEqual([0, null]);
      expect(onlyOpen.open.count).toBe(1);
    });
  });
});

describe("offer operations", () => {
  const NOW = Date.UTC(2026, 4, 2, 9);
  const LATER = NOW + 60_000;
  const stored = (id: string, over: Record<string, unknown> = {}) => ({ ...offer({ id, name: id, uses: 4, createdAt: 5, updatedAt: 5 }), ...over });
  const workspace = (offers: Row[] = [stored("of_a"), stored("of_b")], proposals?: Row[]) =>
    freezeNew(validDoc("ws_main_abcde", proposals ? { offers, proposals } : { offers }));
  const ids = (doc: WorkspaceDoc) => doc.offers.map((o) => o.id);

  test("the new-offer form", () => {
    const form = newOffer(NOW);
    expect(form).toMatchObject({
      name: "New offer", icon: "✨", description: "", includes: [], billing: "one_time", price: 1500, goals: ["website"], color: "#007aff", uses: 0, archived: false,
    });
    expect(form.paymentOptions.map(({ kind, count }) => ({ kind, count }))).toEqual([{ kind: "full", count: undefined }, { kind: "installments", count: 3 }]);
    expect([form.id, ...form.paymentOptions.map((o) => o.id)].map((id) => id.split("_")[0])).toEqual(["of", "po", "po"]);
    expect(new Set(form.paymentOptions.map((o) => o.id)).size).toBe(2);
  });

  test.each<[string, Partial<OfferRecord>, string | null]>([
    ["a good offer", {}, null],
    ["no name", { name: "   " }, "Give the offer a name."],
    ["a price of zero", { price: 0 }, "Enter a price above zero."],
    ["a negative price", { price: -5 }, "Enter a price above zero."],
    ["a price that is not a number", { price: Number.NaN }, "Enter a price above zero."],
    ["no way to pay", { paymentOptions: [] }, "Add at least one way to pay."],
    ["the name is checked first", { name: "", price: 0, paymentOptions: [] }, "Give the offer a name."],
  ])("validation: %s", (_name, over, problem) => {
    expect(offerProblem(offer(over))).toBe(problem);
    const doc = workspace();
    const saved = saveOffer(doc, offer({ id: "of_new", ...over }), NOW);
    expect(saved === doc).toBe(problem !== null);
  });

  test.each<[string, Partial<OfferRecord>, (doc: WorkspaceDoc) => void]>([
    ["a new offer goes first with its own times and no uses", { id: "of_new", uses: 9, createdAt: 1 }, (doc) => {
      expect(ids(doc)).toEqual(["of_new", "of_a", "of_b"]);
      expect(offerById(doc, "of_new")).toMatchObject({ uses: 0, createdAt: NOW, updatedAt: NOW });
    }],
    ["an existing one stays in place and keeps its uses and creation", { id: "of_b", name: "Renamed", uses: 0, createdAt: 99 }, (doc) => {
      expect(ids(doc)).toEqual(["of_a", "of_b"]);
      expect(offerById(doc, "of_b")).toMatchObject({ name: "Renamed", uses: 4, createdAt: 5, updatedAt: NOW });
    }],
    ["a colour that is not #rrggbb keeps the one before", { id: "of_b", color: "red;background:url(x)" }, (doc) => {
      expect(offerById(doc, "of_b")!.color).toBe("#007aff");
    }],
    ["a new offer with a bad colour gets the default one", { id: "of_new", color: "#fff" }, (doc) => {
      expect(offerById(doc, "of_new")!.color).toBe("#007aff");
    }],
    ["a good colour is stored in lower case", { id: "of_b", color: "#FF2D55" }, (doc) => {
      expect(offerById(doc, "of_b")!.color).toBe("#ff2d55");
    }],
    ["blank includes and goals we don't know are left out", { id: "of_b", includes: [" Five pages ", "", "  "], goals: ["seo", "crypto" as never, "website"] }, (doc) => {
      expect(offerById(doc, "of_b")).toMatchObject({ includes: ["Five pages"], goals: ["website", "seo"] });
    }],
  ])("save: %s", (_name, over, check) => {
    const before = workspace([stored("of_a"), stored("of_b", { color: "#007aff" })]);
    check(saveOffer(before, offer({ name: "Site", ...over }), NOW));
  });

  test("duplicate: a fresh copy first, with new ids for it and its options", () => {
    const original = stored("of_b", { archived: true, paymentOptions: [{ id: "po_1", kind: "full" }, { id: "po_2", kind: "deposit", depositPct: 30 }] });
    const doc = duplicateOffer(workspace([stored("of_a"), original]), "of_b", LATER, "of_copy");
    expect(ids(doc)).toEqual(["of_copy", "of_a", "of_b"]);
    const copy = offerById(doc, "of_copy")!;
    expect(copy).toMatchObject({ name: "of_b (copy)", uses: 0, archived: false, createdAt: LATER, updatedAt: LATER, price: 2400 });
    expect(copy.paymentOptions.map((o) => o.kind)).toEqual(["full", "deposit"]);
    expect(copy.paymentOptions.map((o) => o.id).some((id) => id === "po_1" || id === "po_2")).toBe(false);
    expect(copy.paymentOptions[1]!.depositPct).toBe(30);
    expect(offerById(doc, "of_b")).toMatchObject({ uses: 4, archived: true });
  });

  test.each<[string, (doc: WorkspaceDoc) => WorkspaceDoc, (doc: WorkspaceDoc) => void]>([
    ["archive", (d) => setArchived(d, "of_b", true, LATER), (d) => expect(offerById(d, "of_b")).toMatchObject({ archived: true, updatedAt: LATER })],
    ["unarchive", (d) => setArchived(setArchived(d, "of_b", true, NOW), "of_b", false, LATER), (d) => expect(offerById(d, "of_b")).toMatchObject({ archived: false, updatedAt: LATER })],
    ["one more use", (d) => addUse(d, "of_a", LATER), (d) => expect(offerById(d, "of_a")).toMatchObject({ uses: 5, updatedAt: LATER })],
    ["a use taken back never goes below zero", (d) => addUse(d, "of_a", LATER, -9), (d) => expect(offerById(d, "of_a")!.uses).toBe(0)],
    ["delete", (d) => deleteOffer(d, "of_a"), (d) => expect(ids(d)).toEqual(["of_b"])],
  ])("%s", (_name, step, check) => {
    check(step(workspace()));
  });

  test.each<[string, (doc: WorkspaceDoc) => WorkspaceDoc]>([
    ["duplicate", (d) => duplicateOffer(d, "of_gone", LATER)],
    ["duplicate onto an id in use", (d) => duplicateOffer(d, "of_a", LATER, "of_b")],
    ["archive", (d) => setArchived(d, "of_gone", true, LATER)],
    ["archive an archived one", (d) => setArchived(d, "of_a", false, LATER)],
    ["add a use", (d) => addUse(d, "of_gone", LATER)],
    ["delete", (d) => deleteOffer(d, "of_gone")],
  ])("a missing or unchanged offer changes nothing: %s", (_name, step) => {
    const doc = workspace();
    expect(step(doc)).toBe(doc);
  });

  test("undo of a delete puts the offer back where it was, once", () => {
    const doc = workspace([stored("of_a"), stored("of_b"), stored("of_c")]);
    const { doc: after, removed, index } = removeOffer(doc, "of_b");
    expect([ids(after), index]).toEqual([["of_a", "of_c"], 1]);
    const back = putBackOffer(after, removed!, index);
    expect(ids(back)).toEqual(["of_a", "of_b", "of_c"]);
    expect(putBackOffer(back, removed!, index)).toBe(back);
    expect(ids(putBackOffer(after, removed!, 99))).toEqual(["of_a", "of_c", "of_b"]);
  });

  test("proposals that use an offer are counted", () => {
    const doc = workspace(undefined, [{ id: "pr_1", offerId: "of_a" }, { id: "pr_2", offerId: "of_a" }, { id: "pr_3", offerId: "of_b" }]);
    expect([proposalsUsing(doc, "of_a"), proposalsUsing(doc, "of_c"), proposalsUsing(workspace(), "of_a")]).toEqual([2, 0, 0]);
  });

  test("stored offers are read defensively", () => {
    const doc = workspace([
      "not an offer", { name: "no id" },
      { id: "of_x", name: 7, color: "javascript:x", billing: "weekly", price: "100", setupFee: -3, uses: -2, archived: "yes", goals: "website",
        paymentOptions: [{ kind: "full", discountPct: "10" }, { kind: "barter" }, { id: "po_k", kind: "installments", count: 4, depositPct: 20 }, { id: "po_k", kind: "deposit" }] },
      { id: "of_x", name: "a second offer with the same id" },
    ] as Row[]);
    const list = offersOf(doc);
    expect(list).toHaveLength(1);
    const read = list[0]!;
    expect(read).toMatchObject({ name: "", color: "#007aff", billing: "one_time", price: 0, uses: 0, archived: false, goals: [], includes: [] });
    expect(read.setupFee).toBeUndefined();
    expect(read.paymentOptions).toEqual([{ id: "of_x_po0", kind: "full" }, { id: "po_k", kind: "installments", count: 4 }, { id: "of_x_po3", kind: "deposit" }]);
    // Read again from a later version of the list: the made-up ids stay the same, so proposals still find their option.
    expect(offersOf(workspace([...doc.offers])).map((o) => o.paymentOptions.map((p) => p.id))).toEqual([["of_x_po0", "po_k", "of_x_po3"]]);
  });
});
