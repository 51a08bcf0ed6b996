import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { ROUTES } from "../../src/shell/routes.ts";
import { createAccount, onboard } from "./accounts.ts";
import { servedApp, watch, type PageProblems } from "./harness.ts";

const app = servedApp();

describe("web mode", () => {
  let page: Page;
  let problems: PageProblems;

  beforeAll(async () => {
    page = await app.session.context.newPage();
    problems = await watch(page);
    await page.goto(`${app.server.origin}/`);
    await page.waitForSelector("html[data-platform=web]");
    await createAccount(page, "ann@harbour.example");
    await onboard(page, "Harbour Street");
  });

  // One address per route row; parameters get sample values.
  const cases = ROUTES.map((r) => [r.pattern === "*" ? "/no/such/page" : r.pattern.replace(/:([a-z]+)/g, "sample-$1"), r.title] as const);

  test.each(cases)("%s renders %s with no console error or policy violation", async (path, title) => {
    problems.errors.length = 0;
    problems.violations.length = 0;
    await page.evaluate((p) => (location.hash = p), path);
    await expect.poll(() => page.textContent(".content h1")).toBe(title);
    expect(await page.textContent(".titlebar .route-title")).toBe(title);
    expect(problems).toEqual({ errors: [], violations: [] });
  });

  test("an old path is replaced by its new address", async () => {
    await page.evaluate(() => (location.hash = "/tasks"));
    await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/today?tab=tasks");
  });

  test("a change is saved to IndexedDB and survives a reload", async () => {
    await page.evaluate(() => (location.hash = "/settings/workspace"));
    await page.fill("input[name=workspace-name]", "Harbour Street North");
    await page.click("form.inline-form button[type=submit]");
    const storedName = () => page.evaluate(
      () =>
        new Promise<string>((resolve, reject) => {
          const req = indexedDB.open("brindlemoor", 1);
          req.onsuccess = () => {
            const all = req.result.transaction("workspaces").objectStore("workspaces").getAll();
            all.onsuccess = () => resolve(all.result.filter((r: { id: string }) => !r.id.startsWith("_")).map((r: { text: string }) => JSON.parse(r.text).workspace.name).join());
            all.onerror = () => reject(all.error);
          };
          req.onerror = () => reject(req.error);
        }),
    );
    await expect.poll(storedName, { timeout: 10_000 }).toBe("Harbour Street North");
    expect(await page.textContent(".save-state")).toBe("Saved");
    await page.reload();
    await expect.poll(() => page.textContent(".titlebar .workspace-name")).toBe("Harbour Street North");
    expect(problems).toEqual({ errors: [], violations: [] });
  });

  test("a second tab waits, and takes over when asked", async () => {
    const second = await app.session.context.newPage();
    const secondProblems = await watch(second);
    await second.goto(`${app.server.origin}/#/dashboard`);
    await expect.poll(() => second.textContent("h1")).toBe("Brindlemoor is open in another tab");
    await second.click("text=Use it here");
    await expect.poll(() => page.textContent("h1")).toBe("Brindlemoor moved to another tab");
    await expect.poll(() => second.textContent(".titlebar .workspace-name")).toBe("Harbour Street North");
    expect(secondProblems).toEqual({ errors: [], violations: [] });
    await second.screenshot({ path: "test-results/main-layout.png" });
    await second.close();
  });
});
