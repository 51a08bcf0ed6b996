import { describe, expect, test } from "vitest";
import type { MailHeader } from "../../src/bridge/contract.ts";
import { attachmentsOf, businessHostIndex, mapListedMessage, threadIdOf } from "../../src/mail/listing.ts";

const header = (h: Partial<MailHeader> = {}): MailHeader => ({
  uid: 42, folder: "inbox", messageId: "<m1@acme.ca>", from: { name: "Bob", email: "Bob@Acme.ca" }, to: [{ email: "me@roy.ca" }],
  subject: "Re: Quick idea", date: 1_717_000_000_000, seen: false, flagged: true, answered: false,
  snippet: "Sounds great, let's talk Tuesday.", hasAttachments: false, size: 900, ...h,
});

const hosts = businessHostIndex([
  { id: "b-none" },
  { id: "b-acme", website: "https://www.Acme.ca/contact" },
  { id: "b-acme-2", website: "acme.ca" },
]);

describe("threads", () => {
  test.each([
    ["Quick idea", "bob@acme.ca", "t:quick idea|bob@acme.ca"],
    ["Re: Quick idea", "Bob@Acme.ca", "t:quick idea|bob@acme.ca"],
    ["RE:Fwd: re : TR: AW:WG: R: RV: Enc:  Quick Idea ", "bob@acme.ca", "t:quick idea|bob@acme.ca"],
    ["Quick idea re: pricing", "bob@acme.ca", "t:quick idea re: pricing|bob@acme.ca"],
    ["Reply needed", "bob@acme.ca", "t:reply needed|bob@acme.ca"],
    ["", "", "t:|"],
  ])("%j with %s", (subject, email, thread) => {
    expect(threadIdOf(subject, email)).toBe(thread);
  });
});

describe("a listed message", () => {
  test("inbox mail: id, thread by the sender, flags, the business by the sender's domain and the reply's intent", () => {
    expect(mapListedMessage(header(), "inbox", hosts)).toMatchObject({
      id: "inbox:42", threadId: "t:quick idea|bob@acme.ca", folder: "inbox", subject: "Re: Quick idea", text: "Sounds great, let's talk Tuesday.",
      at: 1_717_000_000_000, read: false, starred: true, attachments: [], uid: 42, businessId: "b-acme",
      ai: { intent: "interested", important: true, summary: "Sounds great, let's talk Tuesday." },
    });
  });

  test("sent mail: thread and business by the first recipient, no intent", () => {
    const m = mapListedMessage(header({ from: { email: "me@roy.ca" }, to: [{ email: "ann@other.ca" }] }), "sent", hosts);
    expect(m.threadId).toBe("t:quick idea|ann@other.ca");
    expect(m.ai).toBeUndefined();
    expect(mapListedMessage(header({ to: [{ email: "Ann@ACME.ca" }] }), "sent", hosts).businessId).toBe("b-acme");
  });

  test.each<[string, Partial<MailHeader>, string | undefined]>([
    ["a reply-to address on the business's domain", { from: { email: "noreply@mailer.com" }, replyTo: [{ email: "bob@acme.ca" }] }, "b-acme"],
    ["a sub-domain is another host", { from: { email: "bob@mail.acme.ca" } }, undefined],
    ["a sender without an @", { from: { email: "acme.ca" } }, undefined],
  ])("business link: %s", (_name, h, businessId) => {
    expect(mapListedMessage(header(h), "inbox", hosts).businessId).toBe(businessId);
  });

  test("an empty subject, an attachment mark, and a body opened before", () => {
    const m = mapListedMessage(header({ subject: " ", hasAttachments: true }), "archive", hosts);
    expect(m.subject).toBe("(no subject)");
    expect(m.attachments).toEqual([{ id: "archive:42:0", index: 0, name: "Attachment", size: 0, type: "" }]);
    const cached = { text: "The whole text.", attachments: attachmentsOf("archive:42", [{ index: 1, name: "", type: "application/pdf", size: 10, inline: false }]) };
    expect(mapListedMessage(header({ hasAttachments: true }), "archive", hosts, cached)).toMatchObject({ text: "The whole text.", attachments: [{ id: "archive:42:1", index: 1, name: "Attachment", size: 10, type: "application/pdf" }] });
  });

  test("inline images are not listed as attachments", () => {
    expect(attachmentsOf("inbox:1", [
      { index: 0, name: "logo.png", type: "image/png", size: 5, inline: true, contentId: "logo" },
      { index: 1, name: "quote.pdf", type: "application/pdf", size: 7, inline: false },
    ]).map((a) => a.id)).toEqual(["inbox:1:1"]);
  });
});
