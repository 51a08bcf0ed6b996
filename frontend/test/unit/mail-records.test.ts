import { describe, expect, test } from "vitest";
import { FR } from "../../src/i18n/fr.ts";
import { loadMailbox, restoreMailbox, saveMailbox, MAILBOX_KEY } from "../../src/mail/mailbox.ts";
import { dailyLimitOf, defaultMailPrefs, readMailPrefs, type PrefsOwner } from "../../src/mail/prefs.ts";
import { guessProvider, PROVIDER_PRESETS, providerPreset } from "../../src/mail/providers.ts";
import { DEFAULT_MAIL_LABELS, distinctRecipients } from "../../src/mail/records.ts";
import { MemoryStorage } from "./memory-storage.ts";

const owner: PrefsOwner = { memberName: "Anne <Roy>", memberTitle: "Owner", agencyName: "Roy & Co" };

describe("mailbox state", () => {
  const stored = { connected: true, email: "anne@roy.ca", name: "Anne", provider: "gmail" };
  test.each<[string, unknown, boolean, boolean]>([
    ["a connected account with the desktop host", stored, true, true],
    ["the same account in a plain browser", stored, false, false],
    ["an account stored as not connected", { ...stored, connected: false }, true, false],
    ["connected written as text", { ...stored, connected: "true" }, true, false],
    ["connected without an address", { ...stored, email: " " }, true, false],
    ["damaged storage", [1, 2], true, false],
  ])("%s", (_name, value, desktop, connected) => {
    const state = restoreMailbox(value, desktop);
    expect(state.connected).toBe(connected);
    expect(state.status).toBe(connected ? "connected" : "sample");
    expect(state.desktop).toBe(desktop);
    expect(state.email).toBe(connected ? "anne@roy.ca" : "");
  });

  test("only the account part is stored, and it comes back", () => {
    const storage = new MemoryStorage();
    saveMailbox(storage, { ...restoreMailbox(stored, true), status: "error", error: "Lost", lastSync: 5 });
    expect(JSON.parse(storage.getItem(MAILBOX_KEY)!)).toEqual(stored);
    expect(loadMailbox(storage, true)).toMatchObject({ ...stored, status: "connected", error: "", lastSync: 0 });
  });
});

describe("mail preferences", () => {
  test("defaults come from the member and the agency, escaped", () => {
    expect(defaultMailPrefs(owner)).toEqual({
      senderName: "Anne <Roy>",
      signatureHtml: "<p>Anne &lt;Roy&gt;<br>Owner · Roy &amp; Co</p>",
      autoSignature: true, dailyLimit: 50, unsubscribeFooter: true, footerText: "", suppressed: [], sampleReplies: true, imagesFrom: [],
    });
    const nameless = defaultMailPrefs({ memberName: " ", memberTitle: "", agencyName: "Roy & Co" });
    expect(nameless.senderName).toBe("Roy & Co");
    expect(nameless.signatureHtml).toBe("<p><br>Roy &amp; Co</p>");
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["stored keys win", { senderName: "A. Roy", autoSignature: false, footerText: "Roy & Co, 12 King St" }, { senderName: "A. Roy", autoSignature: false, footerText: "Roy & Co, 12 King St" }],
    ["values of the wrong kind count as absent", { senderName: 4, autoSignature: "no", sampleReplies: null }, { senderName: "Anne <Roy>", autoSignature: true, sampleReplies: true }],
    ["the daily limit rounds down", { dailyLimit: 12.9 }, { dailyLimit: 12 }],
    ["the daily limit is at least 1", { dailyLimit: 0 }, { dailyLimit: 1 }],
    ["the daily limit is at most the engine's 200", { dailyLimit: 5000 }, { dailyLimit: 200 }],
    ["a daily limit that isn't a number", { dailyLimit: "80" }, { dailyLimit: 50 }],
    ["a footer with the English demonstration address is cleared", { footerText: "Acme, 123 Example Street, Springfield" }, { footerText: "" }],
    ["a footer with the French one", { footerText: "Acme, 123, rue Exemple" }, { footerText: "" }],
    ["the Spanish and Italian ones", { footerText: "calle ejemplo 123 / Via Esempio 123" }, { footerText: "" }],
    ["images from a non-list", { imagesFrom: "a@b.co" }, { imagesFrom: [] }],
    ["address lists are lower-cased, trimmed and without repeats", { suppressed: [" Bob@X.com", "bob@x.com", 7, ""], imagesFrom: ["News@Shop.com"] }, { suppressed: ["bob@x.com"], imagesFrom: ["news@shop.com"] }],
  ])("%s", (_name, stored, expected) => {
    expect(readMailPrefs(stored, owner)).toMatchObject(expected);
  });

  test("nothing stored, or something that isn't an object, gives the defaults", () => {
    for (const stored of [null, "x", [1]]) expect(readMailPrefs(stored, owner)).toEqual(defaultMailPrefs(owner));
  });

  test.each([[NaN, 50], [Infinity, 50], [-3, 1], [200.5, 200], [1, 1]])("daily limit %s is used as %s", (value, limit) => {
    expect(dailyLimitOf(value)).toBe(limit);
  });
});

describe("providers", () => {
  test.each([
    ["anne@gmail.com", "gmail"], ["Anne@GoogleMail.com", "gmail"], ["a@hotmail.fr", "outlook"], ["a@live.ca", "outlook"],
    ["a@msn.com", "outlook"], ["a@me.com", "icloud"], ["a@ymail.com", "yahoo"], ["a@zohomail.com", "zoho"],
    ["a@fastmail.fm", "fastmail"], ["a@roy.ca", "custom"], ["a@mail.gmail.com", "custom"], ["no-at-sign", "custom"],
    ['"x@gmail.com"@roy.ca', "custom"],
  ])("%s uses %s", (email, provider) => {
    expect(guessProvider(email)).toBe(provider);
  });

  test("an unknown id gets the custom preset, which names no server", () => {
    expect(providerPreset("aol").id).toBe("custom");
    expect(providerPreset(undefined).imap).toEqual({ host: "", port: 993, security: "tls" });
  });

  test("every preset but custom names its servers, links only over https, and has French help", () => {
    for (const p of PROVIDER_PRESETS) {
      expect(p.help in FR, p.help).toBe(true);
      if (p.appPasswordUrl) expect(p.appPasswordUrl).toMatch(/^https:\/\//);
      if (p.id === "custom") continue;
      expect(p.imap.host).toMatch(/^imap\.|^outlook\./);
      expect(p.smtp.host).toMatch(/^smtp/);
      expect(p.smtp.port === 465 ? "tls" : "starttls").toBe(p.smtp.security);
    }
  });
});

describe("records", () => {
  test("demonstration labels are translated", () => {
    for (const label of DEFAULT_MAIL_LABELS) expect(label.name in FR, label.name).toBe(true);
  });

  test("distinct recipients: blanks out, case folded, To, Cc and Bcc together", () => {
    expect(distinctRecipients({ to: [{ email: "A@x.co" }, { email: " " }], cc: [{ email: "a@x.co" }], bcc: [{ email: "b@x.co " }] })).toEqual(["a@x.co", "b@x.co"]);
  });
});
