import { beforeEach, describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import { markSentFromMail, mailMatches, SEND_SLACK_MS } from "../../src/proposals/mark-from-mail.ts";
import { mailtoAddress, proposalEmail, type EmailFacts } from "../../src/proposals/email.ts";
import { proposalById, proposalsOf } from "../../src/proposals/records.ts";
import type { ProposalRecord } from "../../src/offers/types.ts";
import { freezeNew, type Row } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";

const OPENED = Date.UTC(2026, 4, 12, 9, 0, 0);

function draft(id: string, businessId: string, over: Partial<ProposalRecord> = {}): ProposalRecord {
  return {
    id, businessId, offerId: "of_site", optionId: "po_full", title: `Proposal ${id}`, intro: "", includeAudit: false, includeDiagnosis: true,
    status: "draft", createdAt: OPENED - 60_000, updatedAt: OPENED, validUntil: OPENED + 30 * 86_400_000, sendOpenedAt: OPENED, ...over,
  };
}

function message(over: Partial<Row> & { at: number }): Row {
  return { id: `ml_${over.at}_${String(over.businessId ?? "")}`, folder: "sent", status: "sent", subject: "Your proposal", text: "", html: "", ...over };
}

beforeEach(() => {
  lang.value = "en";
});

describe("marking sent from the sent mail", () => {
  const A = draft("pr_a", "b_a");
  test.each([
    ["a send at exactly 1 s before the composer was opened", [A], [message({ at: OPENED - SEND_SLACK_MS, businessId: "b_a" })], ["pr_a"]],
    ["a send 1.001 s before", [A], [message({ at: OPENED - SEND_SLACK_MS - 1, businessId: "b_a" })], []],
    ["a demonstration send", [A], [message({ at: OPENED, businessId: "b_a", sample: true })], []],
    ["a failed send", [A], [message({ at: OPENED, businessId: "b_a", status: "failed", error: "smtp" })], []],
    ["a send to another business carrying the link path", [A], [message({ at: OPENED + 5, businessId: "b_z", text: "See https://x.example/p/pr_a." })], ["pr_a"]],
    ["another proposal's longer id in the link", [A], [message({ at: OPENED + 5, businessId: "b_z", text: "/p/pr_ab" })], []],
    ["a proposal that is no longer a draft", [draft("pr_a", "b_a", { status: "sent", sentAt: OPENED })], [message({ at: OPENED, businessId: "b_a" })], []],
    ["a draft whose composer was never opened", [draft("pr_a", "b_a", { sendOpenedAt: undefined })], [message({ at: OPENED, businessId: "b_a" })], []],
    ["two drafts matched by one message", [A, draft("pr_b", "b_b")], [message({ at: OPENED + 9, businessId: "b_a", html: "<a href=\"https://x.example/p/pr_b\">b</a>" })], ["pr_a", "pr_b"]],
  ])("%s", (_name, proposals, mail, expected) => {
    expect(mailMatches(proposals, mail).map((m) => m.id)).toEqual(expected);
  });

  test("silently, at the first matching message's time, and the lead moves", () => {
    const doc = freezeNew(
      validDoc("ws_main_abcde", {
        businesses: { b_a: { id: "b_a", name: "Harbour Dental", lead: { stage: "contacted", addedAt: 0, movedAt: 0, history: [] } } },
        businessOrder: ["b_a"],
        offers: [{ id: "of_site", name: "Website", billing: "one_time", price: 2400, paymentOptions: [{ id: "po_full", kind: "full" }], uses: 4 }],
        proposals: [draft("pr_a", "b_a")],
      }),
    );
    const mail = [message({ at: OPENED + 60_000, businessId: "b_a" }), message({ at: OPENED + 1_000, businessId: "b_a" })];
    const next = markSentFromMail(doc, mail, { now: OPENED + 120_000, meId: "me", firstName: "Ada", lang: "en" });
    expect(proposalById(next, "pr_a")).toMatchObject({ status: "sent", sentAt: OPENED + 1_000 });
    expect(proposalsOf(next)[0]!.sendOpenedAt).toBeUndefined();
    expect(next.offers[0]!.uses).toBe(4);
    expect(next.activity.some((a) => a.kind === "offer_saved")).toBe(false);
    expect((next.businesses.b_a!.lead as { stage: string }).stage).toBe("proposal");
  });
});

describe("the sending e-mail", () => {
  const facts: EmailFacts = {
    lang: "en",
    agencyName: "Northside\r\nBcc: all@x.example",
    memberFirstName: "Ada",
    businessName: "Bob & <Sons>",
    offer: { name: "Website", sentence: "$2,400 paid upfront" },
    validUntil: Date.UTC(2026, 5, 11, 12),
  };

  test("subject on one line, five escaped paragraphs, signed by the member", () => {
    const mail = proposalEmail(facts);
    expect(mail.subject).toBe("Your proposal from Northside  Bcc: all@x.example");
    expect(mail.html).toBe(
      "<p>Hi {{first_name|there}},</p>" +
        "<p>As promised, here’s our proposal for Bob &amp; &lt;Sons&gt;: Website, $2,400 paid upfront.</p>" +
        "<p>Everything is fixed-price and in plain words. If anything is unclear, reply to this email and I’ll walk you through it.</p>" +
        "<p>It’s valid until June 11. Happy to go through it together on a quick call.</p>" +
        "<p>Thanks,<br>Ada</p>",
    );
    expect(mail.text.split("\n\n")).toHaveLength(5);
  });

  test.each([
    ["without an offer or a validity, signed by the agency", { offer: undefined, validUntil: undefined, memberFirstName: "", agencyName: "Northside" }, [
      "As promised, here’s our proposal for Bob & <Sons>.",
      "Happy to go through it together on a quick call.",
      "Thanks,\nNorthside",
    ]],
    ["in French", { lang: "fr" as const, agencyName: "Northside" }, ["Bonjour {{first_name|there}},", "Elle est valable jusqu’au 11 juin."]],
  ])("%s", (_name, over, parts) => {
    const mail = proposalEmail({ ...facts, ...over });
    for (const part of parts) expect(mail.text).toContain(part);
  });

  test("the mailto address carries only a plain recipient and encodes the rest", () => {
    const mail = proposalEmail({ ...facts, agencyName: "A&B" });
    expect(mailtoAddress("ana@harbour.example", mail)).toMatch(/^mailto:ana@harbour\.example\?subject=Your%20proposal%20from%20A%26B&body=Hi%20/);
    expect(mailtoAddress("x@y.example?bcc=z@w.example", mail)).toMatch(/^mailto:\?subject=/);
  });
});
