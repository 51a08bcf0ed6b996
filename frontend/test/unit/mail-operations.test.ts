import { signal } from "@preact/signals";
import { describe, expect, test } from "vitest";
import type { InjectedHost, MailHeader, MailOutgoing, MailSendResult } from "../../src/bridge/contract.ts";
import { t } from "../../src/i18n/i18n.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { downloadAttachment, loadMessageBody } from "../../src/mail/bodies.ts";
import { markRead, moveMail, toggleMailStar } from "../../src/mail/changes.ts";
import { COMPLIANCE_FOOTER_MARKER, SENDER_ADDRESS_HREF, type MailMessage } from "../../src/mail/records.ts";
import { cancelScheduled, MAYBE_SENT, processDue, saveDraft } from "../../src/mail/scheduled.ts";
import { sendMail, WORKSPACE_SWITCHED, type OutgoingMail } from "../../src/mail/send.ts";
import { MailService, type MailEnv, type MailOwner } from "../../src/mail/service.ts";
import { textOfHtml } from "../../src/mail/text.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";
import { MemoryStorage } from "./memory-storage.ts";

const NOW = 1_700_000_000_000;

function header(uid: number, patch: Partial<MailHeader> = {}): MailHeader {
  return {
    uid, folder: "inbox", messageId: `<m${uid}@acme.ca>`, from: { name: "Ann", email: "ann@acme.ca" }, to: [{ email: "me@agency.ca" }],
    subject: `Hello ${uid}`, date: NOW - uid, seen: false, flagged: false, answered: false, snippet: "Sounds good, let's talk.", hasAttachments: false, size: 10,
    ...patch,
  };
}

/** A scripted mailbox: answers, refusals in the engine's "code|args: message" form, and a log of calls. */
class ScriptedMailbox {
  calls: Array<[string, ...unknown[]]> = [];
  folders: Record<string, MailHeader[]> = { inbox: [header(1), header(2)] };
  refuse: Record<string, string> = {};
  sent: MailOutgoing[] = [];
  /** When set, MailSend waits for it. */
  sendGate: Promise<void> | null = null;
  onSend: (() => void) | null = null;
  connected = true;

  api(): InjectedHost {
    const step = async (name: string, ...args: unknown[]) => {
      this.calls.push([name, ...args]);
      await Promise.resolve();
      if (this.refuse[name]) throw this.refuse[name];
    };
    return {
      MailConnect: async (config) => {
        await step("MailConnect", config.email);
        return { connected: this.connected, config, folders: { inbox: "INBOX", sent: "Sent", drafts: "Drafts", trash: "Trash", archive: "Archive", junk: "Junk" } };
      },
      MailStatus: async () => {
        await step("MailStatus");
        return { connected: false, folders: { inbox: "", sent: "", drafts: "", trash: "", archive: "", junk: "" } };
      },
      MailDisconnect: async () => step("MailDisconnect"),
      MailList: async (folder, limit) => {
        await step("MailList", folder, limit);
        const messages = this.folders[folder] ?? [];
        return { folder, messages, total: messages.length, synced: NOW };
      },
      MailBody: async (folder, uid) => {
        await step("MailBody", folder, uid);
        return {
          uid, folder, html: "<p>Hi, how much would it cost?</p>", text: "",
          attachments: [{ index: 1, name: "logo.png", type: "image/png", size: 3, inline: true }, { index: 2, name: "", type: "application/pdf", size: 4, inline: false }],
        };
      },
      MailAttachment: async (folder, uid, index) => {
        await step("MailAttachment", folder, uid, index);
        return btoa("%PDF");
      },
      MailFlag: async (folder, uid, flag) => step("MailFlag", folder, uid, flag),
      MailMove: async (folder, uid, target) => step("MailMove", folder, uid, target),
      MailSend: async (message): Promise<MailSendResult> => {
        this.calls.push(["MailSend", message.subject]);
        this.onSend?.();
        if (this.sendGate) await this.sendGate;
        if (this.refuse.MailSend) throw this.refuse.MailSend;
        this.sent.push(message);
        return { messageId: `<sent${this.sent.length}@agency.ca>`, sent: NOW + 5, savedToSent: true };
      },
    };
  }

  count(name: string): number {
    return this.calls.filter((c) => c[0] === name).length;
  }
}

function workspace(id = "ws1"): WorkspaceDoc {
  const doc = emptyDocument(id, "Agency", "en");
  doc.businesses = {
    b1: { id: "b1", name: "Acme Dental", website: "https://www.acme.ca/", lead: { stage: "new", addedAt: NOW - 1000 } },
  };
  doc.businessOrder = ["b1"];
  doc.members = [{ id: "me", name: "Sam Taylor", email: "sam@agency.ca" }];
  return freezeNew(doc);
}

const owner: MailOwner = { memberName: "Sam Taylor", memberTitle: "", agencyName: "Agency", memberEmail: "sam@agency.ca", demoWorkspace: false, memberEmails: [] };

function setup(options: { connected?: boolean; desktop?: boolean } = {}) {
  const box = new ScriptedMailbox();
  const clock = new FakeClock(NOW);
  const storage = new MemoryStorage();
  const connected = options.connected ?? true;
  if (connected) storage.setItem("brindlemoor:mailbox", JSON.stringify({ connected: true, email: "me@agency.ca", name: "Me", provider: "custom" }));
  storage.setItem("brindlemoor:mailPrefs", JSON.stringify({ footerText: "Agency, 1 Main St, Springfield" }));
  const current = signal({ id: "ws1", doc: workspace() });
  const notices: Array<{ text: string; description?: string }> = [];
  const saved: Array<{ name: string; type: string; bytes: Uint8Array }> = [];
  const flushes: string[] = [];
  const env: MailEnv = {
    host: box.api(),
    desktop: options.desktop ?? true,
    clock,
    storage,
    store: {
      current,
      change: (update) => {
        current.value = { ...current.value, doc: freezeNew(update(current.value.doc)) };
      },
      flush: async () => {
        flushes.push(JSON.stringify(current.value.doc.mail.map((r) => r.status)));
      },
    },
    owner: () => owner,
    notify: (text, o) => notices.push({ text, ...(o?.description ? { description: o.description } : {}) }),
    visible: () => true,
    saveFile: (blob, name) => void blob.arrayBuffer().then((b) => saved.push({ name, type: blob.type, bytes: new Uint8Array(b) })),
  };
  const mail = new MailService(env);
  const switchTo = (id: string) => (current.value = { id, doc: workspace(id) });
  return { box, clock, storage, current, notices, saved, flushes, mail, switchTo };
}

const outgoing = (patch: Partial<OutgoingMail> = {}): OutgoingMail => ({ to: [{ email: "ann@acme.ca" }], subject: "Quick idea", html: "<p>Hello Ann</p>", ...patch });
const stored = (doc: WorkspaceDoc) => doc.mail as unknown as MailMessage[];

describe("connecting", () => {
  test.each<[string, { desktop: boolean; refuse?: string; connected?: boolean }, string]>([
    ["without the desktop host", { desktop: false }, t("Connecting a mailbox needs the Brindlemoor Windows app.")],
    ["a refused sign-in, in the engine's words translated", { desktop: true, refuse: "auth: Wrong email or app password" }, "Wrong email or app password."],
    ["an answer that is not connected", { desktop: true, connected: false }, "The mail server didn’t accept the connection."],
  ])("%s fails with its text", async (_name, o, text) => {
    const { mail, box } = setup({ connected: false, desktop: o.desktop });
    if (o.refuse) box.refuse.MailConnect = o.refuse;
    if (o.connected === false) box.connected = false;
    await expect(mail.connect({ provider: "gmail", email: "me@agency.ca", name: "Me", password: "pw" })).rejects.toThrow(text);
    expect(mail.mailbox.value.status).toBe("sample");
  });

  test("connects with the preset's servers, remembers the account and lists the inbox", async () => {
    const { mail, box, clock, storage } = setup({ connected: false });
    await mail.connect({ provider: "gmail", email: " me@agency.ca ", name: " Me ", password: "pw" });
    await clock.advance(0);
    expect(mail.mailbox.value).toMatchObject({ connected: true, email: "me@agency.ca", name: "Me", provider: "gmail", status: "connected" });
    expect(JSON.parse(storage.getItem("brindlemoor:mailbox")!)).toEqual({ connected: true, email: "me@agency.ca", name: "Me", provider: "gmail" });
    expect(box.count("MailList")).toBe(1);
    expect(mail.lists.value.inbox?.map((m) => m.id)).toEqual(["inbox:1", "inbox:2"]);
  });

  test("a failed disconnect still returns to sample mode and says why", async () => {
    const { mail, box } = setup();
    await mail.sync("inbox");
    box.refuse.MailDisconnect = "remove_failed|disk+full: x";
    await expect(mail.disconnect()).rejects.toThrow("Couldn’t remove the saved mailbox: disk full");
    expect(mail.mailbox.value).toMatchObject({ connected: false, status: "sample", email: "", lastSync: 0 });
    expect(mail.lists.value).toEqual({});
  });
});

describe("refreshing folders", () => {
  test("a call during a refresh of the same folder gets the running one; another folder waits its turn", async () => {
    const { mail, box } = setup();
    const [a, b, c] = [mail.sync("inbox"), mail.sync("inbox"), mail.sync("sent")];
    expect(a).toBe(b);
    await Promise.all([a, c]);
    expect(box.calls.filter((x) => x[0] === "MailList")).toEqual([["MailList", "inbox", 100], ["MailList", "sent", 100]]);
    expect(await mail.sync("scheduled")).toEqual([]);
  });

  test("a failed refresh sets the error state with the translated error", async () => {
    const { mail, box } = setup();
    box.refuse.MailList = "lost|imap.acme.ca: gone";
    await expect(mail.sync("inbox")).rejects.toThrow("Lost the connection to imap.acme.ca. Try again.");
    expect(mail.mailbox.value).toMatchObject({ status: "error", error: "Lost the connection to imap.acme.ca. Try again." });
  });

  test("the timers: due mail and status at 1.5 s, due mail every 30 s, the inbox every 120 s", async () => {
    const { mail, box, clock } = setup();
    let due = 0;
    mail.start(async () => void due++);
    await clock.advance(1_499);
    expect([due, box.count("MailStatus")]).toEqual([0, 0]);
    await clock.advance(1);
    expect([due, box.count("MailStatus")]).toEqual([1, 1]);
    await clock.advance(120_000);
    expect(due).toBe(5);
    mail.stop();
    await clock.advance(120_000);
    expect(due).toBe(5);
  });
});

describe("flags and moves", () => {
  test("a refused flag is undone with the notice and the server's reason", async () => {
    const { mail, box, notices } = setup();
    await mail.sync("inbox");
    box.refuse.MailFlag = "message_gone: gone";
    expect(await toggleMailStar(mail, "inbox:1")).toBe(false);
    expect(mail.lists.value.inbox![0]!.starred).toBe(false);
    expect(notices).toEqual([{ text: "Your mail server didn’t accept that change.", description: "This message is no longer on the server." }]);
    delete box.refuse.MailFlag;
    await markRead(mail, "inbox:2", true);
    expect(box.calls.at(-1)).toEqual(["MailFlag", "inbox", 2, "seen"]);
  });

  test("a move leaves the list at once, comes back in place when refused, and refreshes the target after 1.5 s", async () => {
    const { mail, box, clock, notices } = setup();
    await mail.sync("inbox");
    box.refuse.MailMove = "no_folder|archive: none";
    const refused = moveMail(mail, "inbox:1", "archive");
    expect(mail.lists.value.inbox!.map((m) => m.id)).toEqual(["inbox:2"]);
    expect(await refused).toBe(false);
    expect(mail.lists.value.inbox!.map((m) => m.id)).toEqual(["inbox:1", "inbox:2"]);
    expect(notices[0]!.description).toBe("This mailbox has no Archive folder.");
    delete box.refuse.MailMove;
    expect(await moveMail(mail, "inbox:1", "archive")).toBe(true);
    await clock.advance(1_499);
    expect(box.calls.some((c) => c[0] === "MailList" && c[1] === "archive")).toBe(false);
    await clock.advance(1);
    expect(box.calls.some((c) => c[0] === "MailList" && c[1] === "archive")).toBe(true);
  });
});

describe("bodies and attachments", () => {
  test("a body is fetched once, listed without inline images, and gives the intent again", async () => {
    const { mail, box } = setup();
    await mail.sync("inbox");
    const body = await loadMessageBody(mail, "inbox:1");
    await loadMessageBody(mail, "inbox:1");
    expect(box.count("MailBody")).toBe(1);
    expect(body!.attachments).toEqual([{ id: "inbox:1:2", index: 2, name: "Attachment", size: 4, type: "application/pdf" }]);
    expect(mail.lists.value.inbox![0]!.ai?.intent).toBe("question");
  });

  test("an attachment downloads as its bytes under its name and type", async () => {
    const { mail, saved } = setup();
    await mail.sync("inbox");
    expect(await downloadAttachment(mail, "inbox:1", { id: "inbox:1:2", index: 2, name: "quote.pdf", size: 4, type: "" })).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(saved.map((s) => [s.name, s.type, new TextDecoder().decode(s.bytes)])).toEqual([["quote.pdf", "application/octet-stream", "%PDF"]]);
    expect(await downloadAttachment(mail, "nowhere", { id: "x", index: 0, name: "a", size: 0, type: "" })).toBe(false);
  });
});

describe("sending", () => {
  test("an outreach reply keeps the thread, adds the footer, the derived text and List-Unsubscribe", async () => {
    const { mail, box, current, clock } = setup();
    await mail.sync("inbox");
    const prior = mail.lists.value.inbox![0]!;
    const record = await sendMail(mail, outgoing({ replyTo: "inbox:1", businessId: "b1" }));
    const out = box.sent[0]!;
    expect(out.html).toContain(COMPLIANCE_FOOTER_MARKER);
    expect(out.text).toBe("Hello Ann\n\nAgency, 1 Main St, Springfield\nDon’t want emails like this? Reply “unsubscribe” and we won’t email you again.");
    expect(out.listUnsubscribe).toBe("<mailto:me@agency.ca?subject=unsubscribe>");
    expect([out.inReplyTo, out.references]).toEqual(["<m1@acme.ca>", ["<m1@acme.ca>"]]);
    expect(record.threadId).toBe(prior.threadId);
    expect(record.messageId).toBe("<sent1@agency.ca>");
    expect(mail.lists.value.sent!.map((m) => m.id)).toEqual([record.id]);
    // The answered message is read, and the lead counts as contacted.
    await clock.advance(0);
    expect(mail.lists.value.inbox![0]!.read).toBe(true);
    const doc = current.value.doc;
    expect((doc.businesses.b1!.lead as { stage: string }).stage).toBe("contacted");
    expect(doc.activity[0]).toMatchObject({ kind: "email_sent", text: "emailed ann@acme.ca at Acme Dental", businessId: "b1" });
  });

  test("a message to a client is not outreach: no List-Unsubscribe, and no postal address needed", async () => {
    const { mail, box } = setup();
    mail.setPrefs({ footerText: "" });
    await sendMail(mail, outgoing({ businessId: "b1", clientId: "c1" }));
    expect(box.sent[0]!.listUnsubscribe).toBeUndefined();
    await expect(sendMail(mail, outgoing({ businessId: "b1" }))).rejects.toThrow(/postal address/);
  });

  test("sends run one at a time in call order", async () => {
    const { mail, box } = setup();
    let open: () => void = () => {};
    box.sendGate = new Promise((r) => (open = r));
    let inFlight = 0;
    let most = 0;
    box.onSend = () => (most = Math.max(most, ++inFlight));
    const sends = [sendMail(mail, outgoing({ subject: "one" })), sendMail(mail, outgoing({ subject: "two" }))];
    await new Promise((r) => setTimeout(r, 0));
    expect(box.calls.filter((c) => c[0] === "MailSend")).toEqual([["MailSend", "one"]]);
    box.onSend = () => {};
    open();
    box.sendGate = null;
    await Promise.all(sends);
    expect(box.sent.map((m) => m.subject)).toEqual(["one", "two"]);
    expect(most).toBe(1);
  });

  test("a workspace opened while a send waits stops it; one opened after the engine accepted is still a success", async () => {
    const { mail, box, switchTo, current } = setup();
    let open: () => void = () => {};
    box.sendGate = new Promise((r) => (open = r));
    const draftId = saveDraft(mail, outgoing({ businessId: "b1" }));
    const first = sendMail(mail, outgoing({ draftId, businessId: "b1", subject: "accepted" }));
    const second = sendMail(mail, outgoing({ subject: "waiting" }));
    await new Promise((r) => setTimeout(r, 0));
    switchTo("ws2");
    open();
    const sent = await first;
    expect(sent.messageId).toBe("<sent1@agency.ca>");
    expect(mail.lists.value.sent!.map((m) => m.subject)).toEqual(["accepted"]);
    await expect(second).rejects.toThrow(WORKSPACE_SWITCHED);
    expect(box.sent.map((m) => m.subject)).toEqual(["accepted"]);
    // The new workspace gets none of the old one's effects.
    expect(current.value.doc.activity).toEqual([]);
  });

  test("today's count includes our own counter of sends the sent list no longer shows", async () => {
    const { mail } = setup();
    mail.setPrefs({ dailyLimit: 2 });
    await sendMail(mail, outgoing({ to: [{ email: "a@acme.ca" }, { email: "b@acme.ca" }] }));
    mail.lists.value = {};
    await expect(sendMail(mail, outgoing())).rejects.toThrow("You’ve reached your daily limit of 2 recipients. Schedule this one for tomorrow, or raise the limit in Settings → Email.");
  });

  test("without an account the message stays in the workspace as demonstration mail, replacing its draft", async () => {
    const { mail, box, current } = setup({ connected: false });
    const draftId = saveDraft(mail, outgoing());
    const record = await sendMail(mail, outgoing({ draftId, attachments: [{ id: "a", index: 0, name: "a.txt", size: 1, type: "text/plain", data: "YQ==" }] }));
    expect(box.count("MailSend")).toBe(0);
    expect(stored(current.value.doc).map((m) => [m.id, m.status, m.sample, m.attachments?.[0]?.data])).toEqual([[record.id, "sent", true, undefined]]);
  });
});

describe("scheduled mail", () => {
  const inAnHour = NOW + 3_600_000;

  test("is kept until due, then sent once however the ticks overlap, saved as sending before the engine sees it", async () => {
    const { mail, box, clock, current, flushes } = setup();
    const record = await sendMail(mail, outgoing({ scheduledFor: inAnHour }));
    expect(record.status).toBe("scheduled");
    await clock.advance(3_600_000);
    let open: () => void = () => {};
    box.sendGate = new Promise((r) => (open = r));
    const ticks = [processDue(mail), processDue(mail)];
    await new Promise((r) => setTimeout(r, 0));
    expect(flushes).toEqual(['["sending"]']);
    open();
    await Promise.all(ticks);
    expect(box.count("MailSend")).toBe(1);
    expect(stored(current.value.doc)).toEqual([]);
    expect(mail.lists.value.sent!.map((m) => m.subject)).toEqual(["Quick idea"]);
  });

  test("a record still sending at start becomes a failed draft that says it may have left", async () => {
    const { mail, box, current } = setup();
    const record = await sendMail(mail, outgoing({ scheduledFor: inAnHour }));
    current.value = { ...current.value, doc: freezeNew({ ...current.value.doc, mail: current.value.doc.mail.map((r) => ({ ...r, status: "sending" })) }) };
    await processDue(mail);
    expect(box.count("MailSend")).toBe(0);
    expect(stored(current.value.doc).map((m) => [m.id, m.status, m.folder, m.error])).toEqual([[record.id, "failed", "drafts", MAYBE_SENT]]);
  });

  test.each<[string, string | null, string]>([
    ["the postal-address error links to the address field", null, SENDER_ADDRESS_HREF],
    ["another failure links to the drafts", "rejected|spam: x", "/mail/drafts"],
  ])("%s", async (_name, refusal, href) => {
    const { mail, box, clock, current, notices } = setup();
    await sendMail(mail, outgoing({ scheduledFor: inAnHour, businessId: "b1" }));
    if (refusal) box.refuse.MailSend = refusal;
    else mail.setPrefs({ footerText: "Agency" });
    await clock.advance(3_600_000);
    await processDue(mail);
    const [m] = stored(current.value.doc);
    expect([m!.status, m!.folder]).toEqual(["failed", "drafts"]);
    expect(current.value.doc.notifications[0]).toMatchObject({ title: "A scheduled email didn’t send", href });
    expect(current.value.doc.notifications[0]!.text).toBe(`“Quick idea” — ${m!.error}`);
    expect(notices.at(-1)!.text).toBe("A scheduled email didn’t send");
  });

  test("demonstration mail simply counts as sent at its time; a cancelled one goes back to the drafts", async () => {
    const { mail, clock, current } = setup({ connected: false });
    const kept = await sendMail(mail, outgoing({ scheduledFor: inAnHour }));
    const cancelled = await sendMail(mail, outgoing({ scheduledFor: inAnHour, subject: "later" }));
    cancelScheduled(mail, cancelled.id);
    await clock.advance(3_600_000);
    await processDue(mail);
    const byId = new Map(stored(current.value.doc).map((m) => [m.id, m]));
    expect([byId.get(kept.id)!.status, byId.get(kept.id)!.at]).toEqual(["sent", inAnHour]);
    expect([byId.get(cancelled.id)!.status, byId.get(cancelled.id)!.scheduledFor]).toEqual(["draft", undefined]);
  });
});

describe("the plain text of an HTML body", () => {
  test.each<[string, string, string]>([
    ["paragraphs and line breaks", "<p>One<br>two</p><p>three</p>", "One\ntwo\n\nthree"],
    ["list items", "<ul><li>a</li><li>b</li></ul>", "• a\n• b"],
    ["a link's address after its words when they differ", '<a href="https://acme.ca/x">our site</a> <a href="https://acme.ca">https://acme.ca</a>', "our site (https://acme.ca/x) https://acme.ca"],
    ["hidden blocks, head, style, script and comments dropped", '<head><title>t</title></head><style>p{}</style><div style="display: none">secret <div>nested</div> still</div><p>seen<!-- x --></p><script>x()</script>', "seen"],
    ["invisible characters dropped, references decoded", "<p>in\u00advisible\u200b &amp; &lt;tag&gt; &#233;&#x301;</p>", "invisible & <tag> é\u0301"],
    ["runs of blank lines made one", "<p>a</p><p></p><p></p><div>b</div>", "a\n\nb"],
  ])("%s", (_name, html, text) => {
    expect(textOfHtml(html)).toBe(text);
  });
});
