import { pbkdf2Sync, randomBytes } from "node:crypto";
import type { Page } from "playwright-core";

export const PASSWORD = "harbour-lights-42";

/** Creates an account through the sign-in screen; the page must show it. */
export async function createAccount(page: Page, email: string, name = "Ann Lee", password = PASSWORD): Promise<void> {
  await page.fill("input[name=email]", email);
  await page.click("button[type=submit]");
  await page.fill("input[name=name]", name);
  await page.fill("input[name=new-password]", password);
  await page.click("button[type=submit]");
}

/** Fills in onboarding and waits for the main layout. */
export async function onboard(page: Page, workspace: string, city = "Lyon"): Promise<void> {
  await page.fill("input[name=workspace-name]", workspace);
  await page.fill("input[name=city]", city);
  await page.click("button[type=submit]");
  await page.waitForSelector(".layout");
}

/** Signs in through the sign-in screen (e-mail step, then password). */
export async function signIn(page: Page, email: string, password = PASSWORD): Promise<void> {
  await page.fill("input[name=email]", email);
  await page.click("button[type=submit]");
  await page.fill("input[name=password]", password);
  await page.click("button[type=submit]");
}

/**
 * Puts an onboarded account with `workspaceIds` into the page's storage
 * before its scripts run, signed out, as an earlier run of the program
 * would have left it. The password record is made here, in the current form.
 */
export async function seedAccount(page: Page, email: string, workspaceIds: string[], password = PASSWORD): Promise<void> {
  const salt = randomBytes(16).toString("hex");
  const hash = pbkdf2Sync(password, Buffer.from(salt, "hex"), 600_000, 32, "sha256").toString("hex");
  const accounts = JSON.stringify({
    [email.toLowerCase()]: { email, name: "Ann Lee", createdAt: 1, password: { v: 2, alg: "PBKDF2-SHA-256", iter: 600_000, salt, hash }, workspaceIds, onboarded: true, profile: {} },
  });
  await page.addInitScript((text) => {
    // Init scripts reach every frame; a message frame must not sign the page out.
    if (window !== window.top) return;
    localStorage.setItem("brindlemoor:accounts", text);
    localStorage.removeItem("brindlemoor:session");
  }, accounts);
}
