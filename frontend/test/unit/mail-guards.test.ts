import { describe, expect, test } from "vitest";
import type { MailAddress } from "../../src/bridge/contract.ts";
import { localSentToday, recordSent, SEND_COUNT_KEY, sentToday, sentTodayFromList } from "../../src/mail/daily.ts";
import { complianceFooterHtml, withComplianceFooter, withoutComplianceFooter } from "../../src/mail/footer.ts";
import { checkRecipients, checkSend, isDemoAddress, type GuardedMessage, type SendContext } from "../../src/mail/guards.ts";
import type { MailMessage } from "../../src/mail/records.ts";
import { inZone } from "./in-zone.ts";
import { MemoryStorage } from "./memory-storage.ts";

const to = (...emails: string[]): MailAddress[] => emails.map((email) => ({ email }));
const many = (n: number, domain = "acme.ca") => to(...Array.from({ length: n }, (_, i) => `p${i}@${domain}`));

describe("checkRecipients", () => {
  test.each<[string, GuardedMessage, string | null]>([
    ["one good recipient", { to: to("bob@acme.ca") }, null],
    ["only Cc recipients", { to: [], cc: to("bob@acme.ca") }, "Add at least one recipient."],
    ["only blank To addresses", { to: to(" ", ""), bcc: to("bob@acme.ca") }, "Add at least one recipient."],
    ["a malformed address in Cc", { to: to("bob@acme.ca"), cc: to("ann@acme") }, "“ann@acme” isn’t a valid email address."],
    ["an address with a space", { to: to("bob smith@acme.ca") }, "“bob smith@acme.ca” isn’t a valid email address."],
    ["an address over 254 characters", { to: to(`${"a".repeat(250)}@acme.ca`) }, `“${"a".repeat(250)}@acme.ca” isn’t a valid email address.`],
    ["an opted-out address in Bcc blocks the whole send", { to: to("bob@acme.ca"), bcc: to("Stop@Acme.ca") }, "Stop@Acme.ca unsubscribed — they can’t be emailed again."],
    ["50 distinct recipients", { to: many(49), cc: to("P0@acme.ca", "x@acme.ca") }, null],
    ["51 distinct recipients", { to: many(50), bcc: to("x@acme.ca") }, "An email can go to at most 50 recipients (To, Cc and Bcc together). Split it into smaller sends."],
  ])("%s", (_name, message, problem) => {
    expect(checkRecipients(message, ["stop@acme.ca"])).toBe(problem);
  });

  test("a long address of @ signs is refused without a long match", () => {
    expect(checkRecipients({ to: to("@".repeat(100_000)) }, [])).toMatch(/isn’t a valid email address/);
  });
});

describe("demonstration addresses", () => {
  test.each<[string, boolean, boolean]>([
    ["hello@acme-dental.example", false, true],
    ["a@example.com", false, true],
    ["a@mail.example.org", false, true],
    ["a@host.test", false, true],
    ["a@LOCALHOST", false, true],
    ["a@example.com.", false, true],
    ["a@example.co", false, false],
    ["a@myexample.com", false, false],
    ["anne@roy.ca", false, false],
    ["Anne@Roy.ca", true, true],
  ])("%s (demonstration workspace: %s)", (address, demoWorkspace, demo) => {
    expect(isDemoAddress(address, demoWorkspace, ["anne@roy.ca"])).toBe(demo);
  });
});

describe("checkSend", () => {
  const NOW = new Date(2024, 5, 3, 15, 0).getTime();
  const base: SendContext = {
    connected: true, outreach: true, suppressed: [], footerText: "Roy & Co, 12 King St", dailyLimit: 50, sentToday: 0,
    demoWorkspace: false, memberEmails: [], now: NOW,
  };
  const four = { to: many(4) };

  test.each<[string, GuardedMessage, Partial<SendContext>, string | null]>([
    ["a sound outreach message", four, {}, null],
    ["recipient problems come first", { to: [] }, { footerText: "" }, "Add at least one recipient."],
    ["a demo address while connected", { to: to("hello@acme.example") }, {}, "hello@acme.example is a demo address and can’t receive email. Use the business’s real address."],
    ["a demo address in sample mode", { to: to("hello@acme.example") }, { connected: false }, null],
    ["a member's address in the demonstration workspace", { to: to("me@roy.ca") }, { demoWorkspace: true, memberEmails: ["me@roy.ca"] }, "me@roy.ca is a demo address and can’t receive email. Use the business’s real address."],
    ["outreach without a digit in the footer", four, { footerText: "Roy & Co, King Street" }, "Add your business’s postal address in Settings → Email before sending. Anti-spam law (CASL) requires it in every outreach email."],
    ["a message to a client needs no address", four, { footerText: "", outreach: false }, null],
    ["a draft of outreach needs none yet", { ...four, status: "draft" }, { footerText: "" }, null],
    ["outreach in sample mode needs none", four, { footerText: "", connected: false }, null],
    ["four recipients with 48 of 50 sent", four, { sentToday: 48 }, "This email goes to 4 people, but your daily limit leaves room for 2 more today. Remove some recipients or schedule it for tomorrow."],
    ["the same scheduled for tomorrow", { ...four, scheduledFor: NOW + 86_400_000 }, { sentToday: 48 }, null],
    ["scheduled only 30 s ahead still counts", { ...four, scheduledFor: NOW + 30_000 }, { sentToday: 48 }, "This email goes to 4 people, but your daily limit leaves room for 2 more today. Remove some recipients or schedule it for tomorrow."],
    ["exactly at the limit after this one", four, { sentToday: 46 }, null],
    ["the limit reached", four, { sentToday: 50 }, "You’ve reached your daily limit of 50 recipients. Schedule this one for tomorrow, or raise the limit in Settings → Email."],
    ["the engine's limit reached", four, { sentToday: 200, dailyLimit: 900 }, "You’ve reached the daily limit of 200 recipients. Schedule this one for tomorrow."],
    ["a limit stored as text is the default", four, { sentToday: 50, dailyLimit: "500" }, "You’ve reached your daily limit of 50 recipients. Schedule this one for tomorrow, or raise the limit in Settings → Email."],
    ["repeated addresses count once", { to: to("a@acme.ca", "A@acme.ca"), cc: to("a@acme.ca") }, { sentToday: 49 }, null],
  ])("%s", (_name, message, ctx, problem) => {
    expect(checkSend(message, { ...base, ...ctx })).toBe(problem);
  });
});

describe("today's count", () => {
  const NOW = new Date(2024, 5, 3, 15, 0).getTime();
  const midnight = new Date(2024, 5, 3).getTime();
  const msg = (m: Partial<MailMessage>): MailMessage => ({ id: "x", threadId: "t", folder: "sent", from: { email: "me@roy.ca" }, to: to("a@acme.ca"), subject: "s", at: NOW - 1000, read: true, starred: false, ...m });

  test.each<[string, MailMessage[], number]>([
    ["distinct recipients of each sent message", [msg({ to: to("a@acme.ca", "A@acme.ca"), cc: to("b@acme.ca") }), msg({ status: "sent", folder: "sent" })], 3],
    ["a message sent just before midnight is yesterday's", [msg({ at: midnight - 1 }), msg({ at: midnight })], 1],
    ["failed, scheduled and draft records don't count", [msg({ status: "failed" }), msg({ status: "scheduled", folder: "scheduled" }), msg({ status: "draft", folder: "drafts" })], 0],
    ["inbox mail doesn't count", [msg({ folder: "inbox" })], 0],
    ["our record and the server's copy count once", [msg({ messageId: "<1@roy.ca>", status: "sent" }), msg({ messageId: "<1@roy.ca>" })], 1],
  ])("%s", (_name, messages, count) => {
    expect(sentTodayFromList(messages, NOW)).toBe(count);
  });

  test("our own counter is kept per account and per local day, and the larger figure wins", () => {
    const storage = new MemoryStorage();
    recordSent(storage, "Me@Roy.ca", 3, NOW);
    recordSent(storage, "me@roy.ca", 2, NOW + 1000);
    recordSent(storage, "", 7, NOW);
    expect(localSentToday(storage, "me@roy.ca", NOW)).toBe(5);
    expect(localSentToday(storage, "other@roy.ca", NOW)).toBe(0);
    expect(localSentToday(storage, "me@roy.ca", NOW + 86_400_000)).toBe(0);
    // The list lost the moved messages: the counter still knows.
    expect(sentToday([msg({})], 5, NOW)).toBe(5);
    expect(sentToday([msg({ to: many(9) })], 5, NOW)).toBe(9);
    // A new day drops the old entries.
    recordSent(storage, "me@roy.ca", 1, NOW + 86_400_000);
    expect(Object.keys(JSON.parse(storage.getItem(SEND_COUNT_KEY)!))).toEqual(["me@roy.ca"]);
  });

  test("a damaged counter reads as none, and a full store doesn't throw", () => {
    const storage = new MemoryStorage();
    storage.setItem(SEND_COUNT_KEY, JSON.stringify({ "me@roy.ca": { day: "2024-06-03", count: "lots" } }));
    expect(localSentToday(storage, "me@roy.ca", NOW)).toBe(0);
    storage.failWrites = true;
    expect(recordSent(storage, "me@roy.ca", 1, NOW)).toBe(false);
  });

  test("local midnight on the days the clocks change", async () => {
    // 2024-03-31 and 2024-10-27 are 23 and 25 hours long in Paris.
    const calls = [
      [[{ id: "a", folder: "sent", to: [{ email: "a@b.co" }], at: Date.parse("2024-03-30T23:30:00Z") }], Date.parse("2024-03-31T21:00:00Z")],
      [[{ id: "a", folder: "sent", to: [{ email: "a@b.co" }], at: Date.parse("2024-03-30T22:30:00Z") }], Date.parse("2024-03-31T21:00:00Z")],
      [[{ id: "a", folder: "sent", to: [{ email: "a@b.co" }], at: Date.parse("2024-10-26T22:30:00Z") }], Date.parse("2024-10-27T22:00:00Z")],
      [[{ id: "a", folder: "sent", to: [{ email: "a@b.co" }], at: Date.parse("2024-10-26T21:30:00Z") }], Date.parse("2024-10-27T22:00:00Z")],
    ];
    expect(await inZone("Europe/Paris", "src/mail/daily.ts", "sentTodayFromList", calls)).toEqual([1, 0, 1, 0]);
  });
});

describe("the compliance footer", () => {
  const footer = complianceFooterHtml("  Roy & Co, 12 <King> St ", "Roy & Co");
  const fresh = complianceFooterHtml("New Co, 1 Main St", "Roy & Co");

  test("carries the marker, the style and the two escaped lines; the agency stands in for an empty footer text", () => {
    expect(footer).toBe('<p data-brindlemoor-compliance="footer" style="margin-top:24px;padding-top:12px;border-top:1px solid #e5e5ea;color:#8e8e93;font-size:12px;line-height:1.5">Roy &amp; Co, 12 &lt;King&gt; St<br>Don’t want emails like this? Reply “unsubscribe” and we won’t email you again.</p>');
    expect(complianceFooterHtml(" ", "Roy & Co")).toContain(">Roy &amp; Co<br>");
  });

  test.each<[string, string, string]>([
    ["appended when the HTML has none", "<p>Hi</p>", `<p>Hi</p>${fresh}`],
    ["every marked paragraph replaced", `<p>Hi</p>${footer}<p>PS</p>${footer}`, `<p>Hi</p>${fresh}<p>PS</p>${fresh}`],
    ["a marker quoted otherwise", `<p>Hi</p><P class="x" data-brindlemoor-compliance='footer'>old</P>`, `<p>Hi</p>${fresh}`],
    ["the marker as text is not a footer", "<p>data-brindlemoor-compliance=&quot;footer&quot;</p>", `<p>data-brindlemoor-compliance=&quot;footer&quot;</p>${fresh}`],
    ["a longer attribute name is not the marker", `<p x-data-brindlemoor-compliance="footer">x</p>`, `<p x-data-brindlemoor-compliance="footer">x</p>${fresh}`],
  ])("%s", (_name, html, expected) => {
    expect(withComplianceFooter(html, fresh)).toBe(expected);
  });

  test("removed wherever it is", () => {
    expect(withoutComplianceFooter(`<p>Hi</p>${footer}<p>PS</p>${footer}`)).toBe("<p>Hi</p><p>PS</p>");
  });
});
