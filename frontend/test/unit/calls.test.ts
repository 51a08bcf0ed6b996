import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { callBrief, type BriefContext, type CallBrief } from "../../src/calls/brief.ts";
import { contactOf, firstNameOf } from "../../src/calls/contact.ts";
import { recordOutcome, undoOutcome, type Outcome, type OutcomeArgs } from "../../src/calls/outcomes.ts";
import { callQueue, callsOf, nextLead, reachedCount } from "../../src/calls/queue.ts";
import { lang } from "../../src/i18n/i18n.ts";
import type { OfferRecord } from "../../src/offers/types.ts";
import type { PipelineEnv } from "../../src/pipeline/operations.ts";
import { bindMailSource, latestRealSend } from "../../src/proposals/sent-mail.ts";
import type { BusinessRecord } from "../../src/scan/records.ts";
import { freezeNew, type Row, type WorkspaceDoc } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";

// Paris moves to summer time on Sunday 29 March 2026 at 02:00; calls are made on the Friday before.
beforeAll(() => {
  process.env.TZ = "Europe/Paris";
});
afterAll(() => bindMailSource(null));
beforeEach(() => {
  lang.value = "en";
});

/** A wall-clock time in Paris in spring 2026. */
const paris = (month: number, day: number, hour: number) => {
  const summer = month > 3 || (month === 3 && day >= 29);
  return Date.UTC(2026, month - 1, day, hour - (summer ? 2 : 1));
};
const NOW = paris(3, 27, 15);
const DAY = 24 * 60 * 60 * 1000;
const ME = "me";
const env: PipelineEnv = { now: NOW, meId: ME, firstName: "Ada" };
const CTX: BriefContext = { now: NOW, agency: "Northside Web", currency: "USD", lastSentAt: null };

/** A homepage check that found nothing wrong. */
const GOOD_SITE = {
  checkedAt: NOW - DAY, url: "https://harbour.example/", finalUrl: "https://harbour.example/", ok: true, status: 200, https: true, certValid: true,
  responseMs: 300, bytes: 40_000, truncated: false, title: "Harbour Dental — family dentist", description: true, viewport: true, generator: "",
  copyrightYear: 2026, booking: ["Calendly"], social: ["facebook"],
};

function business(over: Record<string, unknown> = {}): BusinessRecord {
  return {
    id: "b_harbour", name: "Harbour Dental", category: "dentist", marketId: "mk_1", source: "google", website: "https://harbour.example",
    phone: "+1 555 0100", hours: "Mon–Fri 9 AM – 6 PM", address: "1 Quay St", neighborhood: "Old Town", rating: 4.8, reviewCount: 120,
    distanceKm: 1, site: GOOD_SITE, lead: null, notes: [], tags: [], lastActivityAt: 0, ...over,
  } as unknown as BusinessRecord;
}

const site = (over: Record<string, unknown>) => ({ site: { ...GOOD_SITE, ...over } });

/** A full demonstration profile; its factor values make `website` the biggest gap. */
function sample(over: Record<string, unknown> = {}): BusinessRecord {
  const factor = (value: number, detail = "") => ({ value, detail });
  return business({
    id: "b_spa", name: "Lumen Spa", category: "spa", source: undefined, site: undefined, website: "https://lumen.example",
    contact: { name: "Dr. Maya Chen", email: "maya@lumen.example" },
    reviewCount: 90, reviewVelocity: 3, yearsInBusiness: 6, threat: 40, social: {}, seo: { score: 60, inMapPack: true },
    web: { mobileSpeed: 38, mobileFriendly: true, https: true, onlineBooking: false }, profile: { claimed: true, completeness: 80, photos: 20 },
    sentiment: { positiveShare: 0.9, complaints: [] },
    factors: {
      website: factor(0.9, "Mobile speed 38/100"), reviews: factor(0.5), seo: factor(0.3), reputation: factor(0.2), profile: factor(0.2),
      momentum: factor(0.1), sentiment: factor(0.1), pressure: factor(0), demand: factor(0.95),
    },
    ...over,
  });
}

function offer(id: string, over: Partial<OfferRecord>): OfferRecord {
  return {
    id, name: id, icon: "✨", description: "", color: "#007aff", includes: [], billing: "one_time", price: 1500, paymentOptions: [{ id: `${id}_full`, kind: "full" }],
    goals: ["website"], uses: 0, archived: false, createdAt: 0, updatedAt: 0, ...over,
  };
}

const WEBSITE_AND_BOOKING = offer("of_wide", { name: "Site and booking", price: 2000, goals: ["website", "booking"] });
const WEBSITE_ONLY = offer("of_site", {
  name: "Website", price: 2400, goals: ["website"], paymentOptions: [{ id: "po_full", kind: "full" }, { id: "po_six", kind: "installments", count: 6 }],
});
const REVIEWS_MONTHLY = offer("of_reviews", { name: "Review program", billing: "monthly", price: 300, goals: ["reviews"], paymentOptions: [{ id: "po_m", kind: "monthly", months: 6 }] });

function workspace(list: BusinessRecord[], extra: Record<string, unknown> = {}): WorkspaceDoc {
  return freezeNew(validDoc("ws_main_abcde", {
    members: [{ id: ME, name: "Ada Lovelace" }],
    businesses: Object.fromEntries(list.map((b) => [b.id, b])),
    businessOrder: list.map((b) => b.id),
    offers: [WEBSITE_AND_BOOKING, WEBSITE_ONLY, REVIEWS_MONTHLY],
    ...extra,
  }));
}

function briefOf(b: BusinessRecord, extra: Record<string, unknown> = {}, ctx: Partial<BriefContext> = {}): CallBrief {
  return callBrief(workspace([b], extra), b, { ...CTX, ...ctx });
}

const HELLO = "Hi, it’s Ada from Northside Web.";
const ASK = "Do you have two minutes?";
const gapOf = (brief: CallBrief) => brief.opener.slice(HELLO.length + 1, -(ASK.length + 1));

describe("call brief: the opening sentence", () => {
  test.each<[string, Record<string, unknown>, string]>([
    ["imported, without a website", { source: "import", website: null, site: undefined }, "I’m calling about the online presence of Harbour Dental — do you have a website at the moment?"],
    ["without a website", { website: null, site: undefined }, "I was looking at Harbour Dental online and couldn’t find a website for it — most people searching for a dentist nearby end up booking somewhere else."],
    ["its homepage didn't resolve", site({ ok: false, error: "dns", status: 0 }), "I tried to open the website of Harbour Dental and it didn’t load (its domain doesn’t lead anywhere)."],
    ["its homepage answered an error", site({ ok: false, error: "http", status: 503 }), "I tried to open the website of Harbour Dental and it didn’t load (the server answered with error 503)."],
    ["not made for phones", site({ viewport: false }), "I was looking at the website of Harbour Dental and it doesn’t adapt to phones, where most local searches happen."],
    ["no secure connection", site({ https: false }), "I was looking at the website of Harbour Dental and it doesn’t load over a secure connection, so browsers mark it “Not secure”."],
    ["no online booking", site({ booking: [] }), "I was looking at the website of Harbour Dental and couldn’t find a way to book online."],
    ["imported, with a website", { source: "import", site: undefined }, "I was looking at the website of Harbour Dental and had a couple of ideas for it."],
    ["no opening hours on the listing", { hours: "" }, "I was looking at Harbour Dental on the map and the listing is missing details people check before they visit, like opening hours or a phone number."],
    ["few reviews", { reviewCount: 2 }, "I was looking at Harbour Dental online: most people compare reviews before they pick a dentist, and a few more recent ones would help it stand out."],
    ["no reviews", { reviewCount: 0, rating: null }, "I was looking at Harbour Dental online and it has no reviews yet — most people compare reviews before they pick a dentist."],
    ["nothing stands out, in a neighbourhood", {}, "I was looking at dentists around Old Town, and Harbour Dental stood out."],
    ["nothing stands out, no neighbourhood", { neighborhood: "" }, "I was looking at dentists nearby, and Harbour Dental stood out."],
    ["a sample with a slow mobile site", sample() as unknown as Record<string, unknown>, "I was looking at Lumen Spa and your website takes a while to load on phones — it scores 38 out of 100 for mobile speed."],
  ])("%s", (_name, over, sentence) => {
    const brief = briefOf(business(over));
    expect(brief.opener.endsWith(` ${sentence} ${ASK}`), brief.opener).toBe(true);
  });

  test("a lead with a proposal out always opens with the follow-up", () => {
    for (const over of [{ website: null, site: undefined }, site({ ok: false, error: "dns" }), {}]) {
      const b = business({ ...over, lead: { stage: "proposal", addedAt: 0, movedAt: 0, history: [] } });
      const brief = briefOf(b, {}, { lastSentAt: NOW - DAY });
      expect(brief.opener).toBe(`${HELLO} I’m following up on the proposal I sent over — did you get a chance to look at it?`);
      expect(brief.close).toBe("Ask what’s holding the decision, and for a date to decide by.");
    }
  });

  test("the emailed-on opener names the latest real send, never a demonstration or failed one", () => {
    const mail: Row[] = [
      { id: "m1", status: "sent", businessId: "b_harbour", at: paris(3, 3, 10) },
      { id: "m2", status: "sent", businessId: "b_harbour", at: paris(3, 9, 10) },
      { id: "m3", status: "sent", businessId: "b_harbour", at: paris(3, 20, 10), sample: true },
      { id: "m4", status: "failed", businessId: "b_harbour", at: paris(3, 21, 10), error: "refused" },
      { id: "m5", status: "sent", businessId: "b_other", at: paris(3, 22, 10) },
    ];
    bindMailSource({ list: () => mail, subscribe: () => () => {} });
    const b = business();
    const brief = briefOf(b, {}, { lastSentAt: latestRealSend(b.id)?.at ?? null });
    expect(brief.opener).toBe(`${HELLO} I emailed you on Mar 9 — I’ll keep this short. ${gapOf(briefOf(b))} ${ASK}`);
    expect(latestRealSend("b_nobody")).toBeUndefined();
  });

  test.each<[string, Record<string, unknown>, string]>([
    ["with a contact's name, its title dropped", { source: "import", contact: { name: "Dr. Priya Shah" } }, "Hi Priya, it’s Ada from Northside Web."],
    ["without a contact", {}, HELLO],
  ])("greeting %s", (_name, over, hello) => {
    expect(briefOf(business(over)).opener.startsWith(`${hello} `)).toBe(true);
  });

  test("a member without a name is 'your name'", () => {
    const b = business();
    const brief = callBrief(workspace([b], { members: [] }), b, CTX);
    expect(brief.opener.startsWith("Hi, it’s your name from Northside Web. ")).toBe(true);
  });
});

describe("call brief: points, offer, objections", () => {
  test("a business without a website hears four objections before the first three are kept: the e-mail one goes", () => {
    const brief = briefOf(business({ website: null, site: undefined, publishedEmail: { email: "hi@harbour.example" } }));
    expect(brief.objections.map((o) => o.q)).toEqual(["“We already work with someone.”", "“People find us anyway.”", "“What does it cost?”"]);
    expect(brief.objections[1]!.a).toBe("That’s great — a simple site with booking catches the people who check online before they call.");
    expect(brief.points[0]).toMatchObject({ key: "website", label: "Website" });
  });

  test("of two offers for a website gap, the one with fewer goals is pitched, even at a higher price", () => {
    const brief = briefOf(business({ website: null, site: undefined }));
    expect(brief.offer?.id).toBe("of_site");
    expect(brief.offerWhy).toBe("Fits its biggest gap: website.");
    expect(brief.offerPrice).toBe("$2,400");
  });

  test.each<[string, OfferRecord[], string, string, string | null]>([
    ["a one-time offer with an instalment plan", [WEBSITE_ONLY], "$2,400", "Website is $2,400, or $400 a month for 6 months, interest-free.", "Or $400 a month for 6 months, interest-free."],
    ["a one-time offer paid only in full", [offer("of_plain", { name: "Website", price: 2400 })], "$2,400", "Website is $2,400.", null],
    ["a monthly offer", [offer("of_m", { name: "Care plan", billing: "monthly", price: 300, paymentOptions: [{ id: "po_m", kind: "monthly", months: 0 }] })], "$300/mo", "Care plan is $300 a month, cancel anytime.", "$300 a month, cancel anytime."],
    ["an archived offer is never pitched", [{ ...WEBSITE_ONLY, archived: true }], "", "It depends on what you need — let me send two options with prices after this call.", null],
  ])("price: %s", (_name, offers, price, answer, terms) => {
    const brief = briefOf(business({ website: null, site: undefined }), { offers });
    expect([brief.offerPrice, brief.objections.find((o) => o.q === "“What does it cost?”")?.a, brief.offerTerms]).toEqual([price, answer, terms]);
  });

  test("without an offer for the goal, the first offer not archived is pitched", () => {
    const brief = briefOf(business({ reviewCount: 2 }), { offers: [{ ...REVIEWS_MONTHLY, archived: true }, WEBSITE_AND_BOOKING, WEBSITE_ONLY] });
    expect(brief.offer?.id).toBe("of_wide");
  });

  test("a scored business: the gaps first, at most three, area demand never ahead of them", () => {
    const brief = briefOf(sample());
    // Demand has more points than reviews, but goes last.
    expect(brief.points.map((p) => p.key)).toEqual(["website", "reviews", "demand"]);
    expect(brief.points[0]!.detail).toBe("Mobile speed 38/100");
    // A factor without a detail of its own speaks with its description.
    expect(brief.points[1]!.detail).toBe("Fewer reviews than the local median for the category.");
  });

  test("an imported business's points: no website, the homepage's bad facts and no phone; the headline skips the first and last", () => {
    const brief = briefOf(business({ source: "import", phone: "", site: { ...GOOD_SITE, viewport: false } }));
    expect(brief.points.map((p) => [p.key, p.detail])).toEqual([
      ["mobile", "No mobile viewport tag — likely not mobile-friendly"],
      ["phone", "No phone number in your file"],
    ]);
    expect(brief.objections[0]!.a).toBe("Totally fair — I’m not asking you to switch. Can I send you a free one-page audit anyway? The headline: No mobile viewport tag — likely not mobile-friendly.");
    const bare = briefOf(business({ source: "import", phone: "", website: null, site: undefined }));
    expect(bare.points.map((p) => p.detail)).toEqual(["No website in your file", "No phone number in your file"]);
    expect(bare.objections[0]!.a).toBe("Totally fair — I’m not asking you to switch. Can I send you a free one-page audit anyway?");
  });

  test("a sample business: its factor picks the offer, and its answers name Google and the contact's address", () => {
    const brief = briefOf(sample());
    expect(brief.opener.startsWith("Hi Maya, it’s Ada from Northside Web. ")).toBe(true);
    expect(brief.offer?.id).toBe("of_site");
    expect(brief.objections.map((o) => o.a)[2]).toBe("Happy to. I’ll send the three numbers we just talked about to maya@lumen.example. Can I call you Thursday to go through them?");
    // A fast site's website gap is about booking.
    expect(briefOf(sample({ web: { mobileSpeed: 70, onlineBooking: false } })).offer?.id).toBe("of_wide");
    const noSite = briefOf(sample({ website: null, contact: undefined }));
    expect(noSite.objections.map((o) => o.a).slice(1)).toEqual([
      "That’s great — and they’re finding you through Google. A simple site with booking catches the ones who check before they call.",
      "Website is $2,400, or $400 a month for 6 months, interest-free.",
    ]);
    expect(contactOf(sample({ contact: undefined })).email).toBe("hello@lumen-spa.example");
  });

  test.each<[string, string, string]>([
    ["reviews", "reviews", "I was looking at Lumen Spa online: it has fewer reviews than most spas nearby, and people compare reviews before they pick one."],
    ["seo", "seo", "I searched for a spa nearby: Lumen Spa shows up on the map, but it ranks for only a few of the searches people around you make."],
    ["sentiment", "reviews", "I was reading the reviews of Lumen Spa, and the same complaints keep coming up."],
    ["pressure", "seo", "I was looking at Lumen Spa online, and a stronger competitor close by is taking a lot of the searches around you."],
  ])("a sample whose biggest gap is %s", (factor, goal, sentence) => {
    const factors = { ...(sample().factors as Record<string, unknown>), website: { value: 0.1 }, reviews: { value: 0.1 }, [factor]: { value: 0.99 } };
    const brief = briefOf(sample({ factors }), { offers: [offer("of_any", { goals: [] }), offer(`of_${goal}`, { goals: [goal as never] })] });
    expect(brief.opener).toBe(`Hi Maya, it’s Ada from Northside Web. ${sentence} ${ASK}`);
    expect(brief.offer?.id).toBe(`of_${goal}`);
  });
});

describe("contact", () => {
  test.each<[string, unknown, string]>([
    ["a title with a full stop", "Dr. Ana Ruiz", "Ana"],
    ["a French title", "Mme Claire Dubois", "Claire"],
    ["no title", "  Jean-Luc  Picard ", "Jean-Luc"],
    ["only a title", "Dr.", ""],
    ["not text", 42, ""],
  ])("first name: %s", (_name, full, first) => {
    expect(firstNameOf(full)).toBe(first);
  });

  test.each<[string, Record<string, unknown>, { firstName?: string; email?: string }]>([
    ["an imported file's contact", { source: "import", contactName: "Ms Lee Park", contactEmail: "lee@park.example" }, { firstName: "Lee", email: "lee@park.example" }],
    ["a published address on its own domain", { publishedEmail: { email: "info@harbour.example" } }, { email: "info@harbour.example" }],
    ["a published address on someone else's domain", { publishedEmail: { email: "studio@webdesign.example" } }, {}],
    ["an older map listing's e-mail", { source: "osm", osm: { email: "desk@harbour-dental.example" } }, { email: "desk@harbour-dental.example" }],
    ["a listing e-mail of a business from the hosted search is not read", { osm: { email: "desk@harbour-dental.example" } }, {}],
    ["a malformed address", { source: "import", contactEmail: "lee at park" }, {}],
  ])("%s", (_name, over, expected) => {
    expect(contactOf(business(over))).toEqual(expected);
  });
});

describe("recording an outcome", () => {
  const lead = (stage: string) => ({ stage, ownerId: ME, value: 0, nextStep: "Call", nextAt: NOW + DAY, addedAt: NOW - 5 * DAY, movedAt: NOW - 5 * DAY, history: [{ stage, at: NOW - 5 * DAY, by: ME }] });
  const start = (stage: string | null, over: Record<string, unknown> = {}) => workspace([business({ lead: stage ? lead(stage) : null, ...over })]);
  const record = (doc: WorkspaceDoc, args: Partial<OutcomeArgs> & { outcome: Outcome }) => recordOutcome(doc, { businessId: "b_harbour", ...args }, env)!;

  test.each<[Outcome, string, Record<string, unknown>]>([
    ["no_answer", "new", {}],
    ["voicemail", "contacted", {
      task: { title: "Send Harbour Dental a follow-up email after the voicemail", dueAt: paris(3, 28, 0), priority: "normal", notes: "Mention the voicemail and the one number that matters most." },
    }],
    ["not_now", "contacted", { nextStep: { text: "Call back", at: paris(4, 10, 10) } }],
    ["interested", "contacted", { nextStep: { text: "Send the proposal", at: paris(3, 28, 10) } }],
    ["meeting", "contacted", {
      nextStep: { text: "Meeting with Harbour Dental", at: paris(3, 28, 10) }, meeting: { at: paris(3, 28, 10) },
      task: { title: "Send Harbour Dental the agenda and a calendar invite", dueAt: paris(3, 27, 0), priority: "high" },
    }],
    ["not_interested", "contacted", { nextStep: { text: "Check back in three months", at: paris(6, 25, 10) } }],
    ["wrong_number", "new", { nextStep: { text: "Find the right phone number", at: paris(3, 28, 9) } }],
  ])("%s: its step, task and stage, in local calendar days", (outcome, stage, expected) => {
    const { doc, result } = record(start("new"), { outcome });
    const stored = doc.businesses.b_harbour!.lead as Record<string, unknown>;
    expect(stored.stage).toBe(stage);
    expect(result).toMatchObject({ addedLead: false, lost: false, ...expected });
    expect(result.stage).toBe(stage === "new" ? undefined : stage);
    for (const key of ["nextStep", "task", "meeting"] as const) if (!(key in expected)) expect(result[key]).toBeUndefined();
    if (result.nextStep) expect([stored.nextStep, stored.nextAt]).toEqual([result.nextStep.text, result.nextStep.at]);
    if (result.task) {
      expect(doc.tasks[0]).toEqual({ id: expect.stringMatching(/^tk_/), createdAt: NOW, ownerId: ME, done: false, businessId: "b_harbour", source: "lead", ...expected.task as object });
      expect(result.followUp).toBe(outcome === "voicemail" ? result.task : undefined);
    } else expect(doc.tasks).toEqual([]);
    // The move went through the pipeline: history and activity.
    if (stage === "contacted") expect(doc.activity.map((a) => a.kind)).toEqual(["stage_changed"]);
  });

  test("not interested with the switch on: the lead is lost and gets no next step", () => {
    const { doc, result } = record(start("contacted"), { outcome: "not_interested", markLost: true });
    expect(result).toMatchObject({ lost: true, stage: "lost" });
    expect(result.nextStep).toBeUndefined();
    expect((doc.businesses.b_harbour!.lead as Record<string, unknown>).nextAt).toBeUndefined();
  });

  test.each<[string, string]>([
    ["a researching lead is contacted", "researching"],
    ["a lead further on keeps its stage", "proposal"],
  ])("%s", (_name, from) => {
    const { doc, result } = record(start(from), { outcome: "interested" });
    expect((doc.businesses.b_harbour!.lead as Record<string, unknown>).stage).toBe(from === "researching" ? "contacted" : from);
    expect(result.stage).toBe(from === "researching" ? "contacted" : undefined);
  });

  test("no answer from a business that isn't a lead still adds it to the pipeline", () => {
    const { doc, result } = record(start(null), { outcome: "no_answer" });
    expect(result.addedLead).toBe(true);
    expect((doc.businesses.b_harbour!.lead as Record<string, unknown>).stage).toBe("new");
    expect(doc.activity.map((a) => a.kind)).toEqual(["lead_added"]);
  });

  test("a meeting at a chosen time names the contact", () => {
    const at = paris(3, 31, 14);
    const { result } = record(start("new", { source: "import", contact: { name: "Dr Sam Oak" } }), { outcome: "meeting", meetingAt: at });
    expect(result.nextStep).toEqual({ text: "Meeting with Sam", at });
    expect(result.task?.title).toBe("Send Sam the agenda and a calendar invite");
  });

  test.each<[string, Partial<OutcomeArgs>, Record<string, unknown>, string | null]>([
    ["notes are trimmed and kept as a note of the business", { notes: "  Owner is Sam, call after 4  ", durationSec: 95.6 }, { notes: "Owner is Sam, call after 4", durationSec: 96 }, "Call · Voicemail: Owner is Sam, call after 4"],
    ["blank notes and a negative duration", { notes: " \n ", durationSec: -5 }, { durationSec: 0 }, null],
    ["no duration given", { durationSec: Number.NaN }, {}, null],
  ])("the call record: %s", (_name, args, expected, note) => {
    const { doc, result } = record(start("new"), { outcome: "voicemail", ...args });
    expect(result.log).toEqual({ id: expect.stringMatching(/^cl_/), businessId: "b_harbour", ownerId: ME, at: NOW, outcome: "voicemail", ...expected });
    expect(doc.calls).toEqual([result.log]);
    const notes = doc.businesses.b_harbour!.notes as Array<{ text: string }>;
    expect(notes.map((n) => n.text)).toEqual(note ? [note] : []);
  });

  test("a business that isn't in the workspace records nothing", () => {
    expect(recordOutcome(start("new"), { businessId: "b_gone", outcome: "interested" }, env)).toBeNull();
  });

  test("undo puts the business back and takes out the call, the task and the activity written", () => {
    const before = workspace([business()], { activity: [{ id: "act_old", at: 0, actorId: ME, kind: "scan_completed", text: "" }] });
    const { doc, undo } = record(before, { outcome: "meeting", notes: "Bring the audit" });
    expect(doc.activity.map((a) => a.kind)).toEqual(["stage_changed", "lead_added", "scan_completed"]);
    const undone = undoOutcome(doc, undo);
    expect(undone.businesses.b_harbour).toBe(before.businesses.b_harbour);
    expect([undone.calls, undone.tasks, undone.activity]).toEqual([[], [], before.activity]);
  });
});

describe("the call queue and past calls", () => {
  const withLead = (id: string, nextAt: number | undefined, stage = "new", over: Record<string, unknown> = {}) =>
    business({ id, name: id, lead: { stage, addedAt: 0, movedAt: 0, history: [], ...(nextAt === undefined ? {} : { nextAt }) }, ...over });

  test("overdue first, then the soonest, then those without a date; ties by score; closed leads left out", () => {
    const doc = workspace([
      withLead("b_later", NOW + 3 * DAY),
      withLead("b_none", undefined),
      withLead("b_overdue", NOW - DAY),
      withLead("b_won", NOW - 2 * DAY, "won"),
      withLead("b_soon_weak", NOW + DAY),
      withLead("b_soon_strong", NOW + DAY, "contacted", { website: null, site: undefined }),
    ]);
    const queue = callQueue(doc).map((c) => c.business.id);
    expect(queue).toEqual(["b_overdue", "b_soon_strong", "b_soon_weak", "b_later", "b_none"]);
    expect(nextLead(callQueue(doc), "b_overdue", new Set(["b_soon_strong"]))).toBe("b_soon_weak");
    expect(nextLead(callQueue(doc), "b_none", new Set(queue))).toBe("b_overdue");
  });

  test("coming back to the queue: each caller gets a list of its own, and a changed due date reorders it", () => {
    const ids = (doc: WorkspaceDoc) => callQueue(doc).map((c) => c.business.id);
    const doc = workspace([withLead("b_first", NOW + DAY), withLead("b_second", NOW + 2 * DAY)]);
    callQueue(doc).reverse();
    expect(ids(doc)).toEqual(["b_first", "b_second"]);
    expect(ids(workspace([withLead("b_first", NOW + DAY), withLead("b_second", NOW - DAY)]))).toEqual(["b_second", "b_first"]);
  });

  test("past calls newest first, and how many reached the business", () => {
    let doc = workspace([business()]);
    for (const [i, outcome] of (["no_answer", "not_now", "voicemail", "meeting"] as Outcome[]).entries()) {
      doc = recordOutcome(doc, { businessId: "b_harbour", outcome }, { ...env, now: NOW + i * 1000 })!.doc;
    }
    const calls = callsOf(doc, "b_harbour");
    expect(calls.map((c) => c.outcome)).toEqual(["meeting", "voicemail", "not_now", "no_answer"]);
    expect(reachedCount(calls)).toBe(2);
    expect(callsOf(doc, "b_harbour")).toBe(calls);
    expect(callsOf(doc, "b_else")).toEqual([]);
  });
});
