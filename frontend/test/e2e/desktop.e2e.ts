import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { base32Decode } from "../../src/accounts/crypto.ts";
import { codeAt, timeStep } from "../../src/accounts/totp.ts";
import { emptyDocument } from "../../src/store/document.ts";
import { installFakeHost, type FakeHostLog, type FakeHostOptions } from "./fake-host.ts";
import { PASSWORD, seedAccount, signIn } from "./accounts.ts";
import { servedApp, watch } from "./harness.ts";

const app = servedApp();

const ID = "ws_main_abcde";
const DEFS = JSON.stringify([{ def: { id: ID, name: "Main" } }]);
const EMAIL = "ann@harbour.example";

async function openWithHost(options: FakeHostOptions): Promise<Page> {
  const page = await app.session.context.newPage();
  await page.addInitScript(
    ([defs, id]) => {
      localStorage.setItem("brindlemoor:workspaces", defs);
      localStorage.setItem("brindlemoor:workspace", id);
    },
    [DEFS, ID] as const,
  );
  await page.addInitScript(installFakeHost, options);
  await seedAccount(page, EMAIL, [ID]);
  return page;
}

const hostLog = (page: Page) => page.evaluate(() => (window as unknown as { __fakeHost: { log: FakeHostLog } }).__fakeHost.log);
const calls = async (page: Page, method: string) => (await hostLog(page)).calls.filter((c) => c.method === method);

describe("in the desktop window (fake host)", () => {
  test("the host's files are used, a change is written with StoreWrite, and store:flush is answered", async () => {
    const page = await openWithHost({ docs: { [ID]: JSON.stringify(emptyDocument(ID, "Main", "en")) }, readFailures: {} });
    const problems = await watch(page);
    await page.goto(`${app.server.origin}/#/settings/data`);
    await page.waitForSelector("html[data-platform=desktop][data-frame=custom]");
    await signIn(page, EMAIL);
    await expect.poll(() => page.textContent(".status-list")).toContain("Files in Brindlemoor’s folder on this computer");
    // The saved document is not written back unchanged (only the storage record is).
    expect((await calls(page, "StoreWrite")).filter((c) => c.args[0] === ID)).toEqual([]);

    await page.evaluate(() => (location.hash = "/settings/workspace"));
    await page.fill("input[name=workspace-name]", "Main street");
    await page.click("form.inline-form button[type=submit]");
    await page.evaluate(() => (window as unknown as { __fakeHost: { emit(e: string): void } }).__fakeHost.emit("store:flush"));
    await expect.poll(() => calls(page, "StoreCloseReady")).toEqual([{ method: "StoreCloseReady", args: [""] }]);
    const written = await page.evaluate((id) => (window as unknown as { __fakeHost: { doc(id: string): string } }).__fakeHost.doc(id), ID);
    expect(JSON.parse(written).workspace.name).toBe("Main street");
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  test("a downloaded backup says where it went, that it isn't encrypted, and opens its folder", async () => {
    const page = await openWithHost({ docs: { [ID]: JSON.stringify(emptyDocument(ID, "Main", "en")) }, readFailures: {} });
    await page.goto(`${app.server.origin}/#/settings/data`);
    await signIn(page, EMAIL);
    await page.waitForSelector(".backup-plain");
    expect(await page.textContent(".backup-plain")).toBe("A backup file isn’t encrypted: anyone who has it can read your leads and notes. Keep it somewhere safe.");
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("button:has-text('Download a backup')")]);
    expect(download.suggestedFilename()).toBe(`${ID}.json`);
    expect(await page.textContent(".backup-saved")).toContain(`Saved “${ID}.json” in your Downloads folder.`);
    await page.click(".backup-saved button:has-text('Open folder')");
    await expect.poll(() => calls(page, "openDownloads")).toEqual([{ method: "openDownloads", args: [] }]);
    await page.close();
  });

  test("a locked workspace shows its notice and is never written", async () => {
    const page = await openWithHost({ docs: {}, readFailures: { [ID]: "locked: ws_main_abcde.json was encrypted for another user or on another computer" } });
    await page.goto(`${app.server.origin}/#/notifications`);
    await signIn(page, EMAIL);
    await expect.poll(() => page.textContent(".notice-list")).toContain("This workspace can’t be opened here");
    await page.click("text=Mark all as read");
    await page.evaluate(() => (window as unknown as { __fakeHost: { emit(e: string): void } }).__fakeHost.emit("store:flush"));
    await expect.poll(() => calls(page, "StoreCloseReady")).toHaveLength(1);
    expect((await calls(page, "StoreWrite")).filter((c) => c.args[0] === ID)).toEqual([]);
    await page.close();
  });

  test("links to other sites open in the default browser, never in the window", async () => {
    const page = await openWithHost({ docs: { [ID]: JSON.stringify(emptyDocument(ID, "Main", "en")) }, readFailures: {} });
    await page.goto(`${app.server.origin}/#/dashboard`);
    await signIn(page, EMAIL);
    await page.waitForSelector(".layout");
    await page.evaluate(() => {
      const add = (href: string, text: string) => {
        const a = document.createElement("a");
        a.href = href;
        a.textContent = text;
        document.querySelector(".content")!.appendChild(a);
      };
      add("https://example.com/a b(1)", "outside");
      add("javascript:void(0)", "script");
    });
    await page.click("text=outside");
    await page.click("text=script");
    await page.evaluate(() => window.open("https://example.org/x"));
    await expect.poll(async () => (await hostLog(page)).opened).toEqual(["https://example.com/a%20b%281%29", "https://example.org/x"]);
    expect(page.url()).toContain(`${app.server.origin}/#/dashboard`);
    await page.click(".window-buttons button[aria-label=Minimise]");
    expect((await calls(page, "minimise")).length).toBe(1);
    await page.close();
  });

  test("the authenticator key is stored sealed by the host and opens at the next sign-in", async () => {
    const page = await openWithHost({ docs: { [ID]: JSON.stringify(emptyDocument(ID, "Main", "en")) }, readFailures: {} });
    await page.clock.install({ time: (Math.floor(Date.now() / 30_000) + 1) * 30_000 });
    await page.goto(`${app.server.origin}/#/settings/security`);
    await signIn(page, EMAIL);
    await page.click("text=Set up two-step verification");
    const key = (await page.textContent(".mfa-key"))!.replace(/\s/g, "");
    const step = timeStep(await page.evaluate(() => Date.now()));
    await page.fill("input[name=setup-code]", await codeAt(base32Decode(key), step));
    await page.click("text=Turn on");
    await page.waitForSelector(".backup-codes");
    const stored = await page.evaluate((email) => JSON.parse(localStorage.getItem("brindlemoor:accounts")!)[email].mfa.secret, EMAIL);
    expect(stored).toBe("dpapi:" + Buffer.from("sealed:" + key).toString("base64"));
    await page.click("text=I saved them");
    await page.click(".security button:has-text('Sign out')");
    await page.fill("input[name=email]", EMAIL);
    await page.click("button[type=submit]");
    await page.fill("input[name=password]", PASSWORD);
    await page.click("button[type=submit]");
    await page.fill("input[name=code]", await codeAt(base32Decode(key), step + 1));
    await page.click("button[type=submit]");
    await page.waitForSelector(".layout");
    expect((await calls(page, "OpenSecret")).length).toBeGreaterThan(0);
    await page.close();
  });
});
