import type { BrowserContext, Page } from "playwright-core";
import { seedAccount, signIn } from "./accounts.ts";
import { installFakeHost } from "./fake-host.ts";
import { watch, type PageProblems } from "./harness.ts";

export interface SeededOptions {
  id: string;
  /** The workspace document the fake host holds. */
  docText: string;
  /** What follows the origin, e.g. "/?nosplash#/businesses". */
  at: string;
  /** A selector that shows the page is ready. */
  ready: string;
  email: string;
  /** Address of the served interface. */
  origin: string;
  /** Runs before the page loads, after the fake host is installed (extra bindings). */
  prepare?: (page: Page) => Promise<void>;
}

/**
 * A new tab of the interface signed in to one workspace that the fake host
 * holds, opened at a route: what every test of a working page starts from.
 */
export async function openSeeded(context: BrowserContext, o: SeededOptions): Promise<{ page: Page; problems: PageProblems }> {
  const email = o.email;
  const page = await context.newPage();
  await page.addInitScript(
    ([defs, id]) => {
      localStorage.setItem("brindlemoor:workspaces", defs);
      localStorage.setItem("brindlemoor:workspace", id);
    },
    [JSON.stringify([{ def: { id: o.id, name: "Main" } }]), o.id] as const,
  );
  await page.addInitScript(installFakeHost, { docs: { [o.id]: o.docText }, readFailures: {} });
  if (o.prepare) await o.prepare(page);
  await seedAccount(page, email, [o.id]);
  const problems = await watch(page);
  await page.goto(`${o.origin}${o.at}`);
  await signIn(page, email);
  await page.waitForSelector(o.ready);
  return { page, problems };
}
