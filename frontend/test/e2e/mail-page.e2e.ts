// The mail page on demonstration mail: a message written in the composer is
// kept in the workspace and listed in its folder, opens in the safe frame,
// and a hostile subject and body stay words and run nothing.

import { describe, expect, test } from "vitest";
import { emptyDocument } from "../../src/store/document.ts";
import { servedApp } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();
const ID = "ws_mail_abcde";
const NOW = Date.now();

function workspace(): string {
  const doc = emptyDocument(ID, "Main", "en");
  doc.members = [{ id: "me", name: "Ann Lee", email: "ann@harbour.example" }];
  doc.mail = [{
    id: "ml_hostile", threadId: "th_1", folder: "inbox", from: { name: "\u202eevil", email: "eve@shady.example" }, to: [{ email: "ann@harbour.example" }],
    subject: "<img src=x onerror=\"top.__ran=1\">Offer", html: "<p>Hello <b>there</b></p><script>top.__ran=1</script><img src=\"http://127.0.0.1:9/p.gif\">",
    text: "Hello there", snippet: "Hello there", at: NOW - 60_000, read: false, starred: false, sample: true,
  }];
  return JSON.stringify(doc);
}

describe("the mail page on demonstration mail", () => {
  test("a hostile message is words in a frame that runs nothing, with its images held", async () => {
    const { page } = await openSeeded(app.session.context, { id: ID, email: "ann@harbour.example", docText: workspace(), origin: app.server.origin, at: "/?nosplash#/mail/inbox", ready: ".mail-page" });
    await page.click(".mail-row");
    await page.waitForSelector(".mail-frame");
    expect(await page.textContent(".mail-reading h2")).toBe("<img src=x onerror=\"top.__ran=1\">Offer");
    expect(await page.frameLocator(".mail-frame").locator("b").textContent()).toBe("there");
    expect(await page.isVisible("text=Images from the web are hidden to protect your privacy.")).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { __ran?: number }).__ran ?? null)).toBeNull();
    await page.close();
  });

  test("a message written in the composer is kept and listed in the sent folder", async () => {
    const { page } = await openSeeded(app.session.context, { id: ID, email: "ann@harbour.example", docText: workspace(), origin: app.server.origin, at: "/?nosplash#/mail/inbox", ready: ".mail-page" });
    await page.click("text=New email");
    await page.fill(".mail-composer input[name=to]", "bob@acme.ca");
    await page.fill(".mail-composer input[name=subject]", "Quick idea");
    await page.frameLocator(".mail-editor").locator("body").click();
    await page.keyboard.type("Hello Bob");
    await page.click(".mail-composer button.primary");
    await page.waitForSelector(".mail-composer", { state: "detached" });
    await page.click("text=Sent mail");
    await page.waitForSelector(".mail-row >> text=Quick idea");
    await page.close();
  });
});
