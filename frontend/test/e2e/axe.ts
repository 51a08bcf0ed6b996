import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

/** WCAG 2.2 levels A and AA, with the rules each version added. */
export const WCAG_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"] as const;

interface AxeNode {
  target: unknown[];
  failureSummary?: string;
}
interface AxeViolation {
  id: string;
  impact: string | null;
  nodes: AxeNode[];
}

/**
 * Runs axe over the page as it stands and returns one "rule · impact ·
 * target" line per failing element, empty when the page is clean.
 *
 * The page's policy forbids inline and evaluated script, so the engine is
 * handed to the debugger protocol as an expression, which the policy does
 * not govern: the app's own rules stay as they ship.
 */
export async function axeViolations(page: Page): Promise<string[]> {
  const loaded = await page.evaluate("typeof window.axe === 'object'");
  if (!loaded) await page.evaluate(`${AXE_SOURCE}\n;void 0`);
  const violations = (await page.evaluate(
    `window.axe.run(document, { runOnly: { type: "tag", values: ${JSON.stringify(WCAG_TAGS)} }, resultTypes: ["violations"] })
       .then((r) => r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => ({ target: n.target, failureSummary: n.failureSummary })) })))`,
  )) as AxeViolation[];
  return violations.flatMap((v) =>
    v.nodes.map((n) => `${v.id} · ${v.impact ?? "none"} · ${n.target.map(String).join(" > ")}${detail(n)}`),
  );
}

// The first line of the summary says what to fix (the contrast figures, the
// missing name), which the rule id alone does not.
function detail(n: AxeNode): string {
  const line = n.failureSummary?.split("\n").map((l) => l.trim()).find((l) => l && !l.startsWith("Fix "));
  return line ? ` · ${line}` : "";
}
