import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import { FR } from "../../src/i18n/fr.ts";
import { lang } from "../../src/i18n/i18n.ts";
import { MAIL_ERROR_TEXTS, mailErrorText, NO_FOLDER_TEXTS, SERVER_REFUSED_BARE, UNKNOWN_FOLDER_TEXTS } from "../../src/mail/errors.ts";

// The engine's vocabulary as `bmctl mail errors` prints it, checked in and
// refreshed by frontend/tools/mail-vocabulary.sh (the unit tests run without
// a host build, and a build in progress must not fail them).
const SNAPSHOT = join(import.meta.dirname, "mail-vocabulary.json");

interface Entry {
  code: string;
  message: string;
  altMessage?: string;
}
const vocabulary = JSON.parse(readFileSync(SNAPSHOT, "utf8")) as Entry[];

/** The engine's printf wording as ours is written: numbered places, typographic apostrophes and quotes. */
function worded(message: string): string {
  let n = 0;
  return message.replace(/%[sdq]/g, (placeholder) => (placeholder === "%q" ? `“{${n++}}”` : `{${n++}}`)).replace(/'/g, "’");
}

afterEach(() => {
  lang.value = "en";
});

describe("the engine's vocabulary", () => {
  test("every code is translated, in the engine's words made typographic", () => {
    for (const { code, message, altMessage } of vocabulary) {
      if (code === "counter_failed") {
        expect(MAIL_ERROR_TEXTS[code]).toBe("Couldn’t check today’s send count: {0}");
        continue;
      }
      expect(MAIL_ERROR_TEXTS[code], code).toBe(worded(message));
      if (altMessage) expect(SERVER_REFUSED_BARE, code).toBe(worded(altMessage));
    }
  });

  test("every text has French with the same places", () => {
    const texts = [...Object.values(MAIL_ERROR_TEXTS), SERVER_REFUSED_BARE, ...Object.values(NO_FOLDER_TEXTS), ...Object.values(UNKNOWN_FOLDER_TEXTS), "Something went wrong."];
    expect(texts.filter((text) => !(text in FR))).toEqual([]);
  });
});

describe("mailErrorText", () => {
  test.each<[string, unknown, string]>([
    ["a code without arguments", "auth: Wrong email or app password.", "Wrong email or app password."],
    ["arguments fill the places", "reach|imap.roy.ca|993: Couldn't reach imap.roy.ca:993. Check the server name and your connection.", "Couldn’t reach imap.roy.ca:993. Check the server name and your connection."],
    ["an IPv6 host comes back from its escaped form", "reach|%3A%3A1|993: Couldn't reach ::1:993.", "Couldn’t reach ::1:993. Check the server name and your connection."],
    ["“+” is a space, “%2B” a plus", "rejected|550+5.7.1+Spam%2C+score%2B9: The mail server rejected the message: 550 5.7.1 Spam, score+9", "The mail server rejected the message: 550 5.7.1 Spam, score+9"],
    ["an argument that isn't valid escaping is kept as it came", "rejected|100%+spam: The mail server rejected the message: 100% spam", "The mail server rejected the message: 100%+spam"],
    ["a detail holding a colon", "connect_failed|mail.roy.ca|465|EOF%3A+broken+pipe: Couldn't connect to mail.roy.ca:465: EOF: broken pipe", "Couldn’t connect to mail.roy.ca:465: EOF: broken pipe"],
    ["a quoted argument", "unknown_security|IMAP|ssl: Unknown IMAP security setting \"ssl\".", "Unknown IMAP security setting “ssl”."],
    ["a refusal with the server's reply", "server_refused|imap.roy.ca|Mailbox+locked: imap.roy.ca refused the request: Mailbox locked", "imap.roy.ca refused the request: Mailbox locked"],
    ["a refusal without one", "server_refused|imap.roy.ca: imap.roy.ca refused the request.", "imap.roy.ca refused the request."],
    ["a refusal with an empty reply", "server_refused|imap.roy.ca|: imap.roy.ca refused the request.", "imap.roy.ca refused the request."],
    ["a missing folder is named as the folder list names it", "no_folder|archive: This mailbox has no archive folder.", "This mailbox has no Archive folder."],
    ["an unknown folder as given", "unknown_folder|Spam: Unknown folder \"Spam\".", "Unknown folder “Spam”."],
    ["both counter failures read the same", "counter_failed|disk+full: Couldn't save today's send count: disk full", "Couldn’t check today’s send count: disk full"],
    ["an unknown code keeps the host's message", "quota_exceeded|9: Over quota.", "Over quota."],
    ["a known code missing its arguments keeps the host's message", "reach: Couldn't reach the server.", "Couldn't reach the server."],
    ["a message over several lines", "rejected|x: The mail server rejected\nthe message", "The mail server rejected the message: x"],
    ["another shape stays as it is", "Network is down", "Network is down"],
    ["a capitalised code is another shape", "Auth: Wrong", "Auth: Wrong"],
    ["an argument with a space is another shape", "reach|my host|993: x", "reach|my host|993: x"],
    ["an Error's message", new Error("not_connected: No mailbox is connected."), "No mailbox is connected."],
    ["an object with a message", { message: "lost|smtp.roy.ca: Lost" }, "Lost the connection to smtp.roy.ca. Try again."],
    ["empty", "", "Something went wrong."],
    ["blank", "  \n", "Something went wrong."],
    ["nothing", undefined, "Something went wrong."],
    ["a name of an object's own key is not a code", "constructor: Boom", "Boom"],
  ])("%s", (_name, error, text) => {
    expect(mailErrorText(error)).toBe(text);
  });

  test("in French", () => {
    lang.value = "fr";
    expect(mailErrorText("reach|imap.roy.ca|993: Couldn't reach")).toBe("Impossible de joindre imap.roy.ca:993. Vérifiez le nom du serveur et votre connexion.");
    expect(mailErrorText("no_folder|sent: x")).toBe("Cette boîte aux lettres n’a pas de dossier Envoyés.");
    expect(mailErrorText("")).toBe("Un problème est survenu.");
  });
});
