import { beforeEach, describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import { board, boardOf, pipelineValue } from "../../src/pipeline/board.ts";
import { readLead } from "../../src/pipeline/lead.ts";
import {
  addToPipeline, emailContact, moveLead, pipelineEnv, putBack, removeFromPipeline, removeManyFromPipeline, reverseOf, updateLead, type PipelineEnv,
} from "../../src/pipeline/operations.ts";
import { dealValue } from "../../src/pipeline/value.ts";
import { freezeNew, type Row, type WorkspaceDoc } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";

const NOW = Date.UTC(2026, 2, 10, 9, 0, 0);
const SEC = 1000;
const MIN = 60 * SEC;
const HOUR = 60 * MIN;
const DAY = 24 * 60 * MIN;
const ME = "me";
const env = (now = NOW, meId = ME): PipelineEnv => ({ now, meId, firstName: "Ada" });

type Lead = Record<string, unknown>;

function business(id: string, name: string, over: Record<string, unknown> = {}) {
  return { id, name, category: "dentist", marketId: "mk_1", reviewCount: 200, yearsInBusiness: 5, lead: null, lastActivityAt: 0, ...over };
}

/** A market in a project and four businesses; `leads` gives some of them a stored lead. */
function workspace(leads: Record<string, Lead> = {}, activity: Row[] = []): WorkspaceDoc {
  const list = [
    business("b_smile", "Smile Dental"),
    business("b_bake", "Crumb Bakery", { category: "bakery", reviewCount: 100, yearsInBusiness: 2 }),
    business("b_bowl", "Lucky Lanes", { category: "bowling" }),
    business("b_cafe", "Corner Café", { category: "cafe", marketId: "mk_2" }),
  ];
  const businesses = Object.fromEntries(list.map((b) => [b.id, leads[b.id] ? { ...b, lead: leads[b.id] } : b]));
  const doc = validDoc("ws_main_abcde", {
    members: [{ id: ME, name: "Ada Lovelace" }],
    markets: [{ id: "mk_1", name: "Old Town", projectId: "pr_1" }, { id: "mk_2", name: "Harbour" }],
    businesses,
    businessOrder: list.map((b) => b.id),
    activity,
  });
  return freezeNew(doc);
}

const leadIn = (doc: WorkspaceDoc, id: string) => doc.businesses[id]!.lead as Lead | null;
const kinds = (doc: WorkspaceDoc) => doc.activity.map((a) => a.kind);

/** A lead that reached `stage` ten minutes ago through the given history. */
function stored(stage: string, history: unknown, over: Lead = {}): Lead {
  return { stage, ownerId: ME, value: 1000, nextStep: "Call", nextAt: NOW + DAY, addedAt: NOW - DAY, movedAt: NOW - 10 * MIN, history, ...over };
}

beforeEach(() => {
  lang.value = "en";
});

describe("deal value", () => {
  test.each([
    ["200 reviews, 5 years, range 1500–4200: maturity 0.625, 3187.5 rounds up", { category: "dentist", reviewCount: 200, yearsInBusiness: 5 }, 3200],
    ["no review count: maturity 0.5", { category: "dentist", reviewCount: null, yearsInBusiness: 5 }, 2850],
    ["no years in business: maturity 0.5", { category: "dentist", reviewCount: 200, yearsInBusiness: null }, 2850],
    ["maturity capped at 1", { category: "dentist", reviewCount: 400, yearsInBusiness: 20 }, 4200],
    ["a new business takes the low end", { category: "cafe", reviewCount: 0, yearsInBusiness: 0 }, 500],
    ["675 rounds to the nearest 50", { category: "bakery", reviewCount: 100, yearsInBusiness: 2 }, 700],
    ["a category without a range gives 0", { category: "bowling", reviewCount: 200, yearsInBusiness: 5 }, 0],
  ])("%s", (_name, b, expected) => {
    expect(dealValue(b)).toBe(expected);
  });
});

describe("add to pipeline", () => {
  test("a business becomes a new lead with the estimate, the first step and one history entry", () => {
    const doc = addToPipeline(workspace(), { businessIds: ["b_smile"] }, env());
    expect(leadIn(doc, "b_smile")).toEqual({
      stage: "new", ownerId: ME, value: 3200, nextStep: "Review profile and qualify", nextAt: NOW + 172_800_000,
      projectId: "pr_1", addedAt: NOW, movedAt: NOW, history: [{ stage: "new", at: NOW, by: ME }],
    });
    expect(doc.businesses.b_smile!.lastActivityAt).toBe(NOW);
    expect(doc.activity).toEqual([
      { id: expect.any(String), at: NOW, actorId: ME, kind: "lead_added", businessId: "b_smile", text: "Ada added Smile Dental to the pipeline" },
    ]);
  });

  test("a market without a project gives no project", () => {
    expect(leadIn(addToPipeline(workspace(), { businessIds: ["b_cafe"] }, env()), "b_cafe")).not.toHaveProperty("projectId");
  });

  test.each([
    ["a missing business", ["b_gone"]],
    ["a business already in the pipeline", ["b_smile"]],
    ["no ids", []],
  ])("nothing changes for %s", (_name, ids) => {
    const before = workspace({ b_smile: stored("contacted", []) });
    expect(addToPipeline(before, { businessIds: ids }, env())).toBe(before);
  });

  test.each([
    ["no time", undefined, NOW],
    ["a time in the past", NOW - 5 * DAY, NOW - 5 * DAY],
    ["a time in the future", NOW + MIN, NOW],
    ["a time that is not a number", Number.NaN, NOW],
  ])("with %s the lead is added at that time, due two days from now", (_name, at, expected) => {
    const lead = leadIn(addToPipeline(workspace(), { businessIds: ["b_smile"], at }, env()), "b_smile")!;
    expect([lead.addedAt, lead.movedAt, (lead.history as Lead[])[0]!.at, lead.nextAt]).toEqual([expected, expected, expected, NOW + 2 * DAY]);
  });

  test("a lead added in a closed stage has no due date", () => {
    const lead = leadIn(addToPipeline(workspace(), { businessIds: ["b_smile"], stage: "won" }, env()), "b_smile")!;
    expect(lead.stage).toBe("won");
    expect(lead).not.toHaveProperty("nextAt");
    expect(lead.history).toEqual([{ stage: "won", at: NOW, by: ME }]);
  });

  test.each([
    ["one already a lead: two added, named by the first added", ["b_smile", "b_bake", "b_bowl"], ["b_bake", "b_bowl"], "Ada added 2 businesses to the pipeline", "b_bake"],
    ["a missing id first: the single text names the one added", ["b_gone", "b_bake"], ["b_bake"], "Ada added Crumb Bakery to the pipeline", "b_bake"],
    ["the same id twice is added once", ["b_bake", "b_bake"], ["b_bake"], "Ada added Crumb Bakery to the pipeline", "b_bake"],
  ])("%s", (_name, ids, added, text, named) => {
    const before = workspace({ b_smile: stored("contacted", []) });
    const doc = addToPipeline(before, { businessIds: ids }, env());
    expect(Object.keys(doc.businesses).filter((id) => leadIn(doc, id) && !leadIn(before, id))).toEqual(added);
    expect(doc.activity).toHaveLength(1);
    expect(doc.activity[0]).toMatchObject({ kind: "lead_added", text, businessId: named });
    expect(doc.businesses.b_smile).toBe(before.businesses.b_smile);
  });

  test("an unknown category's lead starts at 0", () => {
    expect(leadIn(addToPipeline(workspace(), { businessIds: ["b_bowl"] }, env()), "b_bowl")!.value).toBe(0);
  });
});

describe("move", () => {
  const contacted = () => workspace({
    b_smile: stored("contacted", [{ stage: "new", at: NOW - DAY, by: ME }, { stage: "contacted", at: NOW - 10 * MIN, by: ME }]),
  });

  test.each([
    ["a business without a lead", "b_bake", "proposal"],
    ["a move to the stage it is in", "b_smile", "contacted"],
    ["a missing business", "b_gone", "proposal"],
  ])("nothing changes for %s", (_name, id, stage) => {
    const before = contacted();
    expect(moveLead(before, { businessId: id, stage: stage as "proposal" }, env())).toBe(before);
  });

  test.each([
    ["no time", undefined, NOW],
    ["a time between the last move and now", NOW - 5 * MIN, NOW - 5 * MIN],
    ["a time before the last move", NOW - DAY, NOW - 10 * MIN],
    ["a time in the future", NOW + DAY, NOW],
  ])("with %s the move is recorded at the right time", (_name, at, expected) => {
    const doc = moveLead(contacted(), { businessId: "b_smile", stage: "proposal", at }, env());
    const lead = leadIn(doc, "b_smile")!;
    expect(lead.stage).toBe("proposal");
    expect(lead.movedAt).toBe(expected);
    expect((lead.history as Lead[]).at(-1)).toEqual({ stage: "proposal", at: expected, by: ME });
    expect(lead.nextAt).toBe(NOW + DAY);
    expect(doc.businesses.b_smile!.lastActivityAt).toBe(NOW);
    expect(doc.activity).toEqual([
      { id: expect.any(String), at: NOW, actorId: ME, kind: "stage_changed", businessId: "b_smile", text: "Ada moved Smile Dental to Proposal sent" },
    ]);
  });

  test("the e-mail's move to contacted is recorded, and the next move repairs the history", () => {
    const added = addToPipeline(workspace(), { businessIds: ["b_smile"] }, env(NOW - DAY));
    const mailed = emailContact(added, "b_smile", "Dr Smile", NOW - HOUR);
    const lead = leadIn(mailed, "b_smile")!;
    expect([lead.stage, lead.movedAt, lead.history]).toEqual(["contacted", NOW - HOUR, [{ stage: "new", at: NOW - DAY, by: ME }]]);
    expect(mailed.businesses.b_smile!.lastActivityAt).toBe(NOW - HOUR);
    expect(mailed.activity[0]).toMatchObject({ kind: "email_sent", businessId: "b_smile", at: NOW - HOUR, text: "emailed Dr Smile at Smile Dental" });
    expect(kinds(mailed)).toEqual(["email_sent", "lead_added"]);

    const moved = moveLead(mailed, { businessId: "b_smile", stage: "proposal" }, env());
    expect(leadIn(moved, "b_smile")!.history).toEqual([
      { stage: "new", at: NOW - DAY, by: ME },
      { stage: "contacted", at: NOW - HOUR },
      { stage: "proposal", at: NOW, by: ME },
    ]);
  });

  test.each([
    ["a lead past new keeps its stage", stored("researching", []), "researching"],
    ["a business without a lead stays out", null, null],
  ])("an e-mail to %s", (_name, lead, stage) => {
    const doc = emailContact(workspace(lead ? { b_smile: lead } : {}), "b_smile", "Dr Smile", NOW);
    expect((leadIn(doc, "b_smile") as Lead | null)?.stage ?? null).toBe(stage);
    expect(doc.activity[0]).toMatchObject({ kind: "email_sent", businessId: "b_smile" });
  });

  test("an e-mail to no business names only the recipient", () => {
    const doc = emailContact(workspace(), null, "jo@example.com", NOW);
    expect(doc.activity).toEqual([{ id: expect.any(String), at: NOW, actorId: ME, kind: "email_sent", text: "emailed jo@example.com" }]);
  });

  test("a history at its limit of 50 drops the oldest entry", () => {
    const history = Array.from({ length: 50 }, (_, i) => ({ stage: i % 2 ? "contacted" : "researching", at: NOW - (60 - i) * MIN, by: ME }));
    const doc = moveLead(workspace({ b_smile: stored("contacted", history) }), { businessId: "b_smile", stage: "proposal" }, env());
    const kept = leadIn(doc, "b_smile")!.history as Lead[];
    expect(kept).toHaveLength(50);
    expect(kept[0]).toEqual(history[1]);
    expect(kept[49]).toEqual({ stage: "proposal", at: NOW, by: ME });
  });

  test("a move to won clears the due date; a plain move back leaves it absent", () => {
    const won = moveLead(contacted(), { businessId: "b_smile", stage: "won" }, env(NOW - MIN));
    expect(leadIn(won, "b_smile")).not.toHaveProperty("nextAt");
    const back = moveLead(won, { businessId: "b_smile", stage: "contacted" }, env());
    expect(leadIn(back, "b_smile")!.stage).toBe("contacted");
    expect(leadIn(back, "b_smile")).not.toHaveProperty("nextAt");
  });

  test("the page's undo of a move to won restores the due date, the history and the activity", () => {
    const before = contacted();
    const undo = reverseOf(before, "b_smile")!;
    const won = moveLead(before, { businessId: "b_smile", stage: "won" }, env(NOW - 3 * SEC));
    const undone = moveLead(won, undo, env());
    expect(leadIn(undone, "b_smile")).toEqual({ ...leadIn(before, "b_smile") });
    expect(undone.activity).toEqual([]);
    expect(undone.businesses.b_smile!.lastActivityAt).toBe(NOW);
  });
});


describe("quick undo", () => {
  const start = () => workspace({
    b_smile: stored("contacted", [{ stage: "new", at: NOW - DAY, by: ME }, { stage: "contacted", at: NOW - 10 * MIN, by: ME }]),
  });

  test.each([
    ["14.9 s after one's own move: undone", 14_900, ME, undefined, true],
    ["15.0 s after: a new move", 15_000, ME, undefined, false],
    ["another member's move: a new move", 2 * SEC, "other", undefined, false],
    ["a move recorded in the future: a new move", -5 * SEC, ME, undefined, false],
    ["a move back with a time: a new move", 2 * SEC, ME, NOW, false],
  ])("going back %s", (_name, ago, by, at, undone) => {
    const before = start();
    const there = moveLead(before, { businessId: "b_smile", stage: "proposal" }, env(NOW - ago, by));
    const back = moveLead(there, { businessId: "b_smile", stage: "contacted", at }, env());
    const lead = leadIn(back, "b_smile")!;
    expect(lead.stage).toBe("contacted");
    if (undone) {
      expect(lead.history).toEqual(leadIn(before, "b_smile")!.history);
      expect(lead.movedAt).toBe(NOW - 10 * MIN);
      expect(back.activity).toEqual([]);
    } else {
      expect(lead.history as Lead[]).toHaveLength(4);
      expect((lead.history as Lead[])[3]).toMatchObject({ stage: "contacted", by: ME });
      expect(kinds(back)).toEqual(["stage_changed", "stage_changed"]);
    }
    expect(back.businesses.b_smile!.lastActivityAt).toBe(NOW);
  });

  test.each([
    ["a history that began without a member is stored as none", [{ stage: "contacted", at: NOW - DAY }], undefined],
    ["a history that began with a member keeps its entry", [{ stage: "contacted", at: NOW - DAY, by: ME }], [{ stage: "contacted", at: NOW - DAY, by: ME }]],
    ["a lead without history stays without", undefined, undefined],
  ])("undoing back to a single entry: %s", (_name, history, expected) => {
    const lead = stored("contacted", history, { movedAt: NOW - DAY });
    const there = moveLead(workspace({ b_smile: lead }), { businessId: "b_smile", stage: "proposal" }, env(NOW - 5 * SEC));
    const back = leadIn(moveLead(there, { businessId: "b_smile", stage: "contacted" }, env()), "b_smile")!;
    expect([back.stage, back.movedAt, back.history]).toEqual(["contacted", NOW - DAY, expected]);
    if (expected === undefined) expect(back).not.toHaveProperty("history");
  });

  const MOVED = NOW - 5 * SEC;
  const entry = (over: Record<string, unknown>): Row => ({
    id: `act_${String(over.at)}_${String(over.actorId ?? ME)}`, kind: "stage_changed", actorId: ME, businessId: "b_smile", text: "moved", ...over,
  } as Row);

  test.each([
    ["written with the move", [entry({ at: MOVED })], []],
    ["written 1 s before the move", [entry({ at: MOVED - 1000 })], []],
    ["written more than 1 s before the move", [entry({ at: MOVED - 1001 })], [MOVED - 1001]],
    ["by another member", [entry({ at: MOVED, actorId: "other" })], [MOVED]],
    ["for another business", [entry({ at: MOVED, businessId: "b_bake" })], [MOVED]],
    ["of another kind", [entry({ at: MOVED, kind: "lead_added" })], [MOVED]],
    ["only the most recent of two", [entry({ at: MOVED }), entry({ at: MOVED - 500, id: "older" })], [MOVED - 500]],
  ])("the stage_changed activity %s", (_name, activity, left) => {
    const lead = stored("proposal", [{ stage: "contacted", at: NOW - HOUR, by: ME }, { stage: "proposal", at: MOVED, by: ME }], { movedAt: MOVED });
    const back = moveLead(workspace({ b_smile: lead }, activity), { businessId: "b_smile", stage: "contacted" }, env());
    expect(leadIn(back, "b_smile")!.stage).toBe("contacted");
    expect(back.activity.map((a) => a.at)).toEqual(left);
  });
});

describe("update, remove and put back", () => {
  const open = () => workspace({ b_smile: stored("contacted", []), b_bake: stored("won", [], { nextAt: undefined }) });

  test.each([
    ["a whole value", "b_smile", { value: 1234.6 }, { value: 1235 }],
    ["a value below 0", "b_smile", { value: -20 }, { value: 0 }],
    ["the next step, trimmed", "b_smile", { nextStep: "  Send the audit " }, { nextStep: "Send the audit" }],
    ["a due date", "b_smile", { nextAt: NOW + 3 * DAY }, { nextAt: NOW + 3 * DAY }],
    ["a cleared due date", "b_smile", { nextAt: null }, { nextAt: undefined }],
  ])("an update sets %s", (_name, id, changes, expected) => {
    const doc = updateLead(open(), id, changes, env());
    expect(leadIn(doc, id)).toEqual({ ...leadIn(open(), id), ...expected });
    expect(doc.businesses[id]!.lastActivityAt).toBe(NOW);
  });

  test.each([
    ["a due date in a closed stage", "b_bake", { nextAt: NOW }],
    ["the values it already has", "b_smile", { value: 1000, nextStep: "Call" }],
    ["a value that is not a number", "b_smile", { value: Number.NaN }],
    ["a business without a lead", "b_bowl", { value: 10 }],
  ])("an update changes nothing for %s", (_name, id, changes) => {
    const before = open();
    expect(updateLead(before, id, changes, env())).toBe(before);
  });

  test("remove hands back the stored lead, and putting it back restores it", () => {
    const before = open();
    const { doc, removed } = removeFromPipeline(before, "b_smile", env());
    expect(removed).toBe(before.businesses.b_smile!.lead);
    expect(leadIn(doc, "b_smile")).toBeNull();
    expect(doc.businesses.b_smile!.lastActivityAt).toBe(NOW);
    const back = putBack(doc, "b_smile", removed, env(NOW + SEC));
    expect(leadIn(back, "b_smile")).toEqual(leadIn(before, "b_smile"));
    expect(back.businesses.b_smile!.lastActivityAt).toBe(NOW + SEC);
  });

  test("removing a business without a lead changes nothing", () => {
    const before = open();
    expect(removeFromPipeline(before, "b_bowl", env())).toEqual({ doc: before, removed: null });
  });

  test.each([
    ["both leads", ["b_smile", "b_bake"], ["b_smile", "b_bake"]],
    ["the leads among a missing id, one without a lead and a repeat", ["b_gone", "b_bowl", "b_smile", "b_smile"], ["b_smile"]],
    ["nothing when none has a lead", ["b_bowl", "b_gone"], []],
  ])("removing many takes out %s, and leaves the rest as they were", (_name, ids, removed) => {
    const before = open();
    const doc = removeManyFromPipeline(before, ids, env(NOW + SEC));
    if (removed.length === 0) expect(doc).toBe(before);
    for (const id of Object.keys(before.businesses)) {
      if (removed.includes(id)) {
        expect(leadIn(doc, id)).toBeNull();
        expect(doc.businesses[id]!.lastActivityAt).toBe(NOW + SEC);
      } else {
        expect(doc.businesses[id]).toBe(before.businesses[id]);
      }
    }
  });
});

describe("stored leads of other versions", () => {
  test.each([
    ["not a record", "yes", null],
    ["an unknown stage", { stage: "negotiating", value: 900, movedAt: 5 }, { stage: "new", value: 900, movedAt: 5, history: [] }],
    ["a history that is not a list", { stage: "won", history: "x" }, { stage: "won", history: [] }],
    ["a history with one bad entry", { stage: "won", history: [{ stage: "new", at: 1, by: ME }, { stage: "new", at: "x" }] }, { stage: "won", history: [] }],
    ["a value that is not a number", { stage: "new", value: "lots", addedAt: 7 }, { value: 0, addedAt: 7, movedAt: 7 }],
  ])("%s", (_name, raw, expected) => {
    const lead = readLead(raw);
    if (expected === null) expect(lead).toBeNull();
    else expect(lead).toMatchObject(expected);
  });

  test("an unknown stage shows as a new lead and is kept until the lead moves", () => {
    const doc = workspace({ b_smile: stored("negotiating", [{ stage: "negotiating", at: 1 }]) });
    expect(board(doc)[0]!.cards.map((c) => c.business.id)).toEqual(["b_smile"]);
    const edited = updateLead(doc, "b_smile", { value: 50 }, env());
    expect(leadIn(edited, "b_smile")!.stage).toBe("negotiating");
    const moved = leadIn(moveLead(edited, { businessId: "b_smile", stage: "researching" }, env()), "b_smile")!;
    expect(moved.stage).toBe("researching");
    expect(moved.history).toEqual([{ stage: "new", at: NOW - 10 * MIN }, { stage: "researching", at: NOW, by: ME }]);
  });
});

describe("board", () => {
  test("leads by stage in board order, the latest moved first, and the open and won totals", () => {
    const doc = workspace({
      b_smile: stored("won", [], { value: 3000, movedAt: NOW - 2 * DAY }),
      b_bake: stored("contacted", [], { value: 700, movedAt: NOW - DAY }),
      b_bowl: stored("contacted", [], { value: 250, movedAt: NOW - HOUR }),
      b_cafe: stored("lost", [], { value: 9000 }),
    });
    expect(board(doc).map((c) => [c.stage, c.cards.map((card) => card.business.id)])).toEqual([
      ["new", []], ["researching", []], ["contacted", ["b_bowl", "b_bake"]], ["proposal", []], ["won", ["b_smile"]], ["lost", ["b_cafe"]],
    ]);
    expect(pipelineValue(doc)).toEqual({ open: 950, won: 3000 });
  });

  test("after a move only the two columns it touched are new; the others are the same arrays, so the page skips them", () => {
    const doc = workspace({
      b_smile: stored("won", [], { value: 3000 }),
      b_bake: stored("contacted", [], { value: 700, movedAt: NOW - DAY }),
      b_bowl: stored("contacted", [], { value: 250, movedAt: NOW - HOUR }),
      b_cafe: stored("new", [], { value: 400 }),
    });
    const before = boardOf(doc);
    const moved = moveLead(doc, { businessId: "b_bake", stage: "proposal" }, env(NOW + MIN));
    const after = boardOf(moved);
    const same = after.columns.map((col, i) => col === before.columns[i]);
    expect(same).toEqual([true, true, false, false, true, true]);
    expect(after.columns[2]!.cards.map((c) => c.business.id)).toEqual(["b_bowl"]);
    expect(after.columns[3]!.cards.map((c) => c.business.id)).toEqual(["b_bake"]);
    // The unchanged cards are the same objects; the totals are unchanged, so they are the same object too.
    expect(after.columns[2]!.cards[0]).toBe(before.columns[2]!.cards[0]);
    expect(after.totals).toBe(before.totals);
    expect(boardOf(moved)).toBe(after);
    // Back to the first version: worked out again, with the same content.
    expect(boardOf(doc).columns.map((c) => c.cards.map((x) => x.business.id))).toEqual(before.columns.map((c) => c.cards.map((x) => x.business.id)));
  });

  test("an empty pipeline", () => {
    expect(pipelineValue(workspace())).toEqual({ open: 0, won: 0 });
    expect(board(workspace()).every((c) => c.cards.length === 0)).toBe(true);
  });
});

test("the environment names the member by first name", () => {
  expect(pipelineEnv(workspace(), NOW)).toEqual({ now: NOW, meId: ME, firstName: "Ada" });
});
