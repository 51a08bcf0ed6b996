import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { test } from "vitest";
import { launch, serveDist } from "../test/e2e/harness.ts";

const DIST = resolve(import.meta.dirname, "../dist");

/** The scripts the entry page loads before anything is shown: the entry module and its preloads. */
function initialScripts(): string[] {
  const html = readFileSync(join(DIST, "index.html"), "utf8");
  return [...html.matchAll(/(?:src|href)="\.\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]!);
}

test("first load of the application", async () => {
  const scripts = initialScripts();
  const gz = scripts.reduce((sum, f) => sum + gzipSync(readFileSync(join(DIST, f)), { level: 9 }).length, 0);
  const allJs = readdirSync(join(DIST, "assets")).filter((f) => f.endsWith(".js")).length;

  const server = await serveDist();
  const session = await launch();
  const times: number[] = [];
  try {
    for (let run = 0; run < 5; run++) {
      const page = await session.context.newPage();
      await page.addInitScript(() => {
        new MutationObserver((_records, observer) => {
          const root = document.getElementById("root");
          if (root && root.childElementCount > 0) {
            (window as unknown as { __firstRender: number }).__firstRender = performance.now();
            observer.disconnect();
          }
        }).observe(document, { childList: true, subtree: true });
      });
      await page.goto(`${server.origin}/?bench=${run}#/dashboard`);
      await page.waitForFunction(() => (window as unknown as { __firstRender?: number }).__firstRender !== undefined);
      times.push(await page.evaluate(() => (window as unknown as { __firstRender: number }).__firstRender));
      await page.close();
    }
  } finally {
    await session.close();
    await server.close();
  }
  times.sort((a, b) => a - b);
  console.log(
    [
      `initial JavaScript: ${scripts.length} file(s), ${(gz / 1024).toFixed(1)} KB gzipped (target ≤ 120 KB); ${allJs} chunks in all`,
      `first render in Chromium: median ${times[2]!.toFixed(0)} ms, worst ${times[4]!.toFixed(0)} ms (target ≤ 500)`,
    ].join("\n"),
  );
}, 120_000);
