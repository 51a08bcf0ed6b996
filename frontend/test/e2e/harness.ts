import { createServer, type Server } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";

const DIST = resolve(import.meta.dirname, "../../dist");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".json": "application/json",
};

export interface StaticServer {
  origin: string;
  close(): Promise<void>;
  /** Asset paths that should fail, to act out a broken chunk. */
  failing: Set<string>;
}

/** Serves the built files on 127.0.0.1 at a random port. */
export async function serveDist(): Promise<StaticServer> {
  const failing = new Set<string>();
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const file = normalize(join(DIST, path === "/" ? "index.html" : path));
    if (!file.startsWith(DIST) || [...failing].some((f) => path.includes(f))) {
      res.writeHead(404).end();
      return;
    }
    try {
      if (!statSync(file).isFile()) throw new Error("not a file");
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no server address");
  return {
    origin: `http://127.0.0.1:${address.port}`,
    failing,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

export interface Session {
  browser: Browser;
  context: BrowserContext;
  close(): Promise<void>;
}

/**
 * The built interface served on loopback and one browser for a whole test
 * file: started before its tests, closed after them.
 */
export function servedApp(): { readonly server: StaticServer; readonly session: Session } {
  const app = {} as { server: StaticServer; session: Session };
  beforeAll(async () => {
    app.server = await serveDist();
    app.session = await launch();
  });
  afterAll(async () => {
    await app.session?.close();
    await app.server?.close();
  });
  return app;
}

/** Debian's chromium, headless, with a fresh profile. */
export async function launch(): Promise<Session> {
  const profile = mkdtempSync(join(tmpdir(), "brindlemoor-e2e-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
    ],
    viewport: { width: 1280, height: 800 },
    locale: "en-US",
  });
  return {
    browser: context.browser()!,
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export interface PageProblems {
  errors: string[];
  violations: string[];
}

/** Collects console errors, page errors and security-policy violations of a page. */
export async function watch(page: Page): Promise<PageProblems> {
  const problems: PageProblems = { errors: [], violations: [] };
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.errors.push(msg.text());
  });
  page.on("pageerror", (error) => problems.errors.push(String(error)));
  await page.exposeBinding("__reportViolation", (_source, text: string) => void problems.violations.push(text));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => {
      (window as unknown as { __reportViolation(t: string): void }).__reportViolation(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  return problems;
}
