import { afterEach, describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import { complianceFooterHtml } from "../../src/mail/footer.ts";
import { analyzeMail, intentLabel, ownTextOfHtml } from "../../src/mail/intent.ts";
import type { MailIntent } from "../../src/mail/records.ts";

afterEach(() => {
  lang.value = "en";
});

const FOOTER = "Don’t want emails like this? Reply “unsubscribe” and we won’t email you again.";
const quotedOutreach = ["> Hi Bob,", "> I had a quick idea for Acme Dental.", `> Roy & Co, 12 King St`, `> ${FOOTER}`].join("\n");

describe("reply intent", () => {
  test.each<[string, string, string, MailIntent]>([
    ["interest", "Re: idea", "Sounds good, let's talk on Tuesday.", "interested"],
    ["a request to be removed", "Re: idea", "Please remove me from your list.", "unsubscribe"],
    ["removal wins over interest, being tested first", "", "Interested, but unsubscribe my colleague please.", "unsubscribe"],
    ["“not interested” is not now, not interest", "", "Not interested, thanks.", "not_now"],
    ["a price question", "", "What would that cost us", "question"],
    ["a question mark alone", "", "Tuesday?", "question"],
    ["a word inside another is not the word", "", "We are uninterested.", "other"],
    ["the subject counts too", "Unsubscribe", "Thanks.", "unsubscribe"],
    ["nothing in particular", "Re: idea", "Thanks for the note.", "other"],
    // Words starting with a letter outside ASCII, after a space or at the start.
    ["French yes after a comma and a space", "", "oui, ça me va", "interested"],
    ["French yes at the start, capitalised", "", "Ça me va.", "interested"],
    ["Portuguese yes", "", "Olá! ótimo", "interested"],
    ["Portuguese yes, capitalised", "", "Ótimo", "interested"],
    ["a French removal", "", "Merci de me désabonner.", "unsubscribe"],
  ])("%s", (_name, subject, text, intent) => {
    expect(analyzeMail(subject, text).intent).toBe(intent);
  });

  test.each<[string, string, MailIntent]>([
    ["an interested reply over our quoted outreach", `Yes, count us in. Call me Tuesday.\n\nOn Mon, 3 Jun 2024 at 10:00, Anne Roy <anne@roy.ca> wrote:\n${quotedOutreach}`, "interested"],
    ["the quote header wrapped over two lines", `Let's talk.\n\nOn Mon, 3 Jun 2024 at 10:00 Anne Roy <\nanne@roy.ca> wrote:\n\nHi Bob, ${FOOTER}`, "interested"],
    ["a French quote header", `Parfait, appelez-moi.\n\nLe lun. 3 juin 2024 à 10:00, Anne Roy a écrit :\nHi Bob, ${FOOTER}`, "interested"],
    ["quoted lines without a header", `Count us in.\n${quotedOutreach}`, "interested"],
    ["an original-message divider", `Sounds great.\n-----Original Message-----\nFrom: Anne\n${FOOTER}`, "interested"],
    ["our footer sentence pasted without quoting", `Let's chat next week.\nRoy & Co, 12 King St\n${FOOTER}`, "interested"],
    ["a real removal above the quote still counts", `Please stop emailing us.\n\nOn Mon, Anne wrote:\n${quotedOutreach}`, "unsubscribe"],
    ["nothing but the quote", `On Mon, Anne wrote:\n${quotedOutreach}`, "other"],
  ])("plain text: %s", (_name, text, intent) => {
    const result = analyzeMail("Re: Quick idea for Acme Dental", text);
    expect(result.intent).toBe(intent);
    expect(result.important).toBe(intent === "interested");
  });

  test.each<[string, string, MailIntent]>([
    ["a quoted outreach in a blockquote", `<div>Ça me va, appelez-moi.</div><blockquote type="cite"><p>Hi Bob</p>${complianceFooterHtml("Roy & Co, 12 King St", "Roy & Co")}</blockquote>`, "interested"],
    ["nested quotes go whole", `<p>Book me in.</p><blockquote>a<blockquote>Reply unsubscribe</blockquote>still quoted: unsubscribe</blockquote>`, "interested"],
    ["an unclosed quote runs to the end", `<p>Go ahead.</p><BLOCKQUOTE>remove me`, "interested"],
    ["a marked footer outside any quote", `<p>Sounds good.</p><p data-brindlemoor-compliance='footer'>Reply “unsubscribe”</p>`, "interested"],
    ["script, style and comments are not words", `<style>.unsubscribe{}</style><!-- unsubscribe --><script>unsubscribe()</script><p>Available Monday.</p>`, "interested"],
    ["the reply's own removal", `<p>Unsubscribe me.</p><blockquote>Let's talk</blockquote>`, "unsubscribe"],
  ])("HTML: %s", (_name, html, intent) => {
    expect(analyzeMail("Re: idea", ownTextOfHtml(html)).intent).toBe(intent);
  });

  test("hostile shapes finish: unclosed elements and endless header lines", () => {
    const html = "<script".repeat(20_000) + "<blockquote>".repeat(20_000) + "<".repeat(100_000);
    expect(analyzeMail("", ownTextOfHtml(html)).intent).toBe("other");
    const text = `On ${"x ".repeat(100_000)}\n${"y ".repeat(100_000)}\nthanks`;
    expect(analyzeMail("", text).intent).toBe("other");
  });
});

describe("summary", () => {
  const long = `We ${"really ".repeat(40)}want this.`;
  test.each<[string, string, string, string]>([
    ["a question's first sentence with a question mark", "Re: idea", "Hi Anne, thanks for writing. We are a small team. How much does a new website cost? Thanks", "How much does a new website cost?"],
    ["otherwise the first sentence that counts, greetings skipped", "Re: idea", "Hello there, Anne. Sounds good, book a call next week. Bye", "Sounds good, book a call next week."],
    ["a name that merely starts like a greeting is no greeting", "", "Hilary here, we would love to talk.", "Hilary here, we would love to talk."],
    ["short sentences only: the subject", "Re: idea", "Ok. Yes! Sure.", "Re: idea"],
    ["the quoted tail is not summarised", "Re: idea", "Fine.\nOn Mon, Anne wrote:\n> This long quoted sentence is ours.", "Re: idea"],
    ["too long: cut with an ellipsis", "", long, `${long.slice(0, 177)}…`],
  ])("%s", (_name, subject, text, summary) => {
    expect(analyzeMail(subject, text).summary).toBe(summary);
  });
});

test.each<[MailIntent, string, string]>([
  ["interested", "Interested", "Intéressé"],
  ["question", "Has a question", "A une question"],
  ["not_now", "Not right now", "Pas pour le moment"],
  ["unsubscribe", "Wants to unsubscribe", "Veut se désabonner"],
  ["other", "FYI", "Pour info"],
])("the label of %s", (intent, en, fr) => {
  expect(intentLabel(intent)).toBe(en);
  lang.value = "fr";
  expect(intentLabel(intent)).toBe(fr);
});
