import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { base32Decode } from "../../src/accounts/crypto.ts";
import { codeAt, timeStep } from "../../src/accounts/totp.ts";
import { createAccount, onboard, PASSWORD, signIn } from "./accounts.ts";
import { servedApp, watch, type PageProblems } from "./harness.ts";

const app = servedApp();

// Web mode runs in one tab at a time: a page left open by a failed test would hold the others back.
afterEach(async () => {
  for (const page of app.session.context.pages()) await page.close();
});

const h1 = (page: Page) => page.textContent("h1");
const alertText = (page: Page) => page.textContent("[role=alert]");

async function open(): Promise<{ page: Page; problems: PageProblems }> {
  const page = await app.session.context.newPage();
  const problems = await watch(page);
  return { page, problems };
}

async function signOut(page: Page): Promise<void> {
  await page.evaluate(() => (location.hash = "/settings/security"));
  await page.click(".security button:has-text('Sign out')");
  await page.waitForSelector("input[name=email]");
}

describe("local accounts in Chromium", () => {
  test("create an account, onboard, sign out and sign in again", async () => {
    const { page, problems } = await open();
    await page.goto(`${app.server.origin}/#/dashboard`);
    await expect.poll(() => h1(page)).toBe("Sign in to Brindlemoor");
    await page.screenshot({ path: "test-results/sign-in.png" });
    await createAccount(page, "Ann.Lee@Harbour.example");
    await expect.poll(() => h1(page)).toBe("Welcome, Ann");
    await page.screenshot({ path: "test-results/onboarding.png" });
    await onboard(page, "Harbour Street", "Lyon");
    expect(await page.textContent(".titlebar .workspace-name")).toBe("Harbour Street");
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("brindlemoor:accounts")!)["ann.lee@harbour.example"]);
    expect(stored).toMatchObject({ email: "Ann.Lee@Harbour.example", onboarded: true, profile: { workspaceName: "Harbour Street", city: "Lyon" }, password: { v: 2, iter: 600_000 } });
    expect(stored.workspaceIds).toEqual([expect.stringMatching(/^ws_harbour-street_[0-9a-z]{5}$/)]);
    expect(await page.evaluate(() => localStorage.getItem("brindlemoor:session"))).not.toContain(PASSWORD);

    await signOut(page);
    await signIn(page, "ann.lee@harbour.example", "not the password");
    await expect.poll(() => alertText(page)).toBe("That email and password don’t match.");
    await page.fill("input[name=password]", PASSWORD);
    await page.click("button[type=submit]");
    await page.waitForSelector(".layout");
    expect(await page.textContent(".titlebar .workspace-name")).toBe("Harbour Street");
    expect(problems).toEqual({ errors: [], violations: [] });
    await signOut(page);
    await page.close();
  });

  test("five wrong passwords make the next try wait", async () => {
    const { page } = await open();
    await page.goto(`${app.server.origin}/`);
    await signIn(page, "ann.lee@harbour.example", "wrong-1");
    for (let n = 2; n <= 5; n++) {
      await expect.poll(() => alertText(page)).toBe("That email and password don’t match.");
      await page.fill("input[name=password]", `wrong-${n}`);
      await page.click("button[type=submit]");
    }
    await expect.poll(() => alertText(page)).toBe("Too many tries. Try again in 30 seconds.");
    await page.fill("input[name=password]", PASSWORD);
    await page.click("button[type=submit]");
    await expect.poll(() => alertText(page)).toMatch(/^Too many tries\. Try again in \d+ seconds?\.$/);
    expect(await page.$(".layout")).toBeNull();
    await page.close();
  });

  test("two-step verification: set up with a computed code, sign in with a code and with a backup code", async () => {
    const { page, problems } = await open();
    // The page's time starts at the beginning of a 30-second step and runs on,
    // so the whole test stays within one step and the next.
    await page.clock.install({ time: (Math.floor(Date.now() / 30_000) + 1) * 30_000 });
    await page.goto(`${app.server.origin}/`);
    await createAccount(page, "bo@harbour.example", "Bo Marsh");
    await onboard(page, "Bo's leads");
    await page.evaluate(() => (location.hash = "/settings/security"));
    await page.click("text=Set up two-step verification");
    const key = (await page.textContent(".mfa-key"))!.replace(/\s/g, "");
    expect(key).toMatch(/^[A-Z2-7]{32}$/);
    expect(await page.$("svg.qr path")).not.toBeNull();
    const setupStep = timeStep(await page.evaluate(() => Date.now()));
    const code = (offset: number) => codeAt(base32Decode(key), setupStep + offset);
    await page.fill("input[name=setup-code]", "000000");
    await page.click("text=Turn on");
    await expect.poll(() => alertText(page)).toBe("That code doesn’t match. Check the time on your phone and try the newest code.");
    await page.fill("input[name=setup-code]", await code(0));
    await page.click("text=Turn on");
    await page.waitForSelector(".backup-codes");
    const backups = await page.$$eval(".backup-codes code", (els) => els.map((e) => e.textContent!));
    expect(backups).toHaveLength(10);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("brindlemoor:accounts")!)["bo@harbour.example"].mfa);
    expect(stored.secret).toBe(key); // no host to seal it in a plain browser
    await page.click("text=I saved them");

    await signOut(page);
    await signIn(page, "bo@harbour.example");
    await expect.poll(() => h1(page)).toBe("Two-step verification");
    // The setup code's step is spent; the next step's code is within the window.
    await page.fill("input[name=code]", await code(0));
    await page.click("button[type=submit]");
    await expect.poll(() => alertText(page)).toBe("That code was already used. Wait for the next one.");
    await page.fill("input[name=code]", await code(1));
    await page.click("button[type=submit]");
    await page.waitForSelector(".layout");

    await signOut(page);
    await signIn(page, "bo@harbour.example");
    await page.click("text=Use a backup code");
    await page.fill("input[name=backup-code]", backups[2]!.toUpperCase().replace("-", ""));
    await page.click("button[type=submit]");
    await page.waitForSelector(".layout");
    expect(problems).toEqual({ errors: [], violations: [] });
    await signOut(page);
    await page.close();
  });

  test("the idle lock closes over the application after the limit and opens with the password", async () => {
    const page = await app.session.context.newPage();
    await page.clock.install();
    await page.goto(`${app.server.origin}/#/dashboard`);
    await createAccount(page, "cy@harbour.example", "Cy Hale");
    await onboard(page, "Cy's corner");
    await page.focus("#main-nav a[href='#/businesses']");
    await page.clock.fastForward("14:00");
    expect(await page.$(".lock-screen")).toBeNull();
    await page.clock.fastForward("01:05");
    await page.waitForSelector(".lock-screen");
    expect(await page.getAttribute(".behind-lock", "inert")).not.toBeNull();
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("brindlemoor:session")))!)).toMatchObject({ locked: true, lockReason: "idle" });
    await page.screenshot({ path: "test-results/lock-screen.png" });
    // Keys do not reach the application behind the lock (Ctrl+K would open the page finder).
    await page.keyboard.press("Control+k");
    expect(await page.$(".palette")).toBeNull();
    await page.fill("input[name=unlock-password]", "not the password");
    await page.keyboard.press("Enter");
    await expect.poll(() => alertText(page)).toBe("That password doesn’t match.");
    await page.fill("input[name=unlock-password]", PASSWORD);
    await page.keyboard.press("Enter");
    await page.waitForSelector(".lock-screen", { state: "detached" });
    expect(await page.textContent(".titlebar .workspace-name")).toBe("Cy's corner");
    // Back where the user was: the program stayed as it was under the lock.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("href"))).toBe("#/businesses");
    await page.close();
  });
});
