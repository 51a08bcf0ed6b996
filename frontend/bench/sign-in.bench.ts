import { test } from "vitest";
import { PASSWORD, seedAccount } from "../test/e2e/accounts.ts";
import { launch, serveDist } from "../test/e2e/harness.ts";

const EMAIL = "bench@harbour.example";

/**
 * Signing in with a password record of 600,000 PBKDF2-SHA-256 iterations:
 * from the press of "Sign in" to the first frame of the next screen, and the
 * longest task the page's main thread ran meanwhile.
 */
test("sign-in with 600,000 iterations", async () => {
  const server = await serveDist();
  const session = await launch();
  const runs: Array<{ ms: number; longest: number }> = [];
  let inWorker = false;
  try {
    for (let run = 0; run < 5; run++) {
      const page = await session.context.newPage();
      await seedAccount(page, EMAIL, []);
      await page.goto(`${server.origin}/?bench=${run}`);
      await page.fill("input[name=email]", EMAIL);
      await page.click("button[type=submit]");
      await page.fill("input[name=password]", PASSWORD);
      runs.push(
        await page.evaluate(
          () =>
            new Promise<{ ms: number; longest: number }>((resolve) => {
              let longest = 0;
              new PerformanceObserver((list) => {
                for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
              }).observe({ type: "longtask" });
              const start = performance.now();
              new MutationObserver((_r, observer) => {
                if (!document.querySelector("input[name=password]")) {
                  observer.disconnect();
                  requestAnimationFrame(() => resolve({ ms: performance.now() - start, longest }));
                }
              }).observe(document.body, { childList: true, subtree: true });
              (document.querySelector("button[type=submit]") as HTMLButtonElement).click();
            }),
        ),
      );
      inWorker = await page.evaluate(() => performance.getEntriesByType("resource").some((e) => e.name.includes("pbkdf2-worker")));
      await page.close();
    }
  } finally {
    await session.close();
    await server.close();
  }
  const ms = runs.map((r) => r.ms).sort((a, b) => a - b);
  const longest = Math.max(...runs.map((r) => r.longest));
  console.log(
    [
      `sign-in with 600,000 PBKDF2-SHA-256 iterations in Chromium: median ${ms[2]!.toFixed(0)} ms, worst ${ms[4]!.toFixed(0)} ms (target ≤ 1000)`,
      `longest main-thread task during sign-in: ${longest.toFixed(0)} ms (0 = none over 50 ms; target < 100); hashing in a worker: ${inWorker ? "yes" : "no"}`,
    ].join("\n"),
  );
}, 120_000);
