import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse } from "../../src/bridge/contract.ts";
import { startGeocoder, type FakeGeocoder } from "../../../tools/fakes/geocoder.mjs";
import { defaultScript, startPlacesBackend, type FakePlacesBackend } from "../../../tools/fakes/places.mjs";
import { startSiteFarm, type FakeSiteFarm } from "../../../tools/fakes/sites.mjs";
import { launch, type Session } from "./harness.ts";
import { openScanApp, photonAnswer, savedDoc, startScan } from "./scan-app.ts";

// The interface is built here with the business search pointed at the fake,
// as a developer build would be; the shipped build has no backend at all.
const FRONTEND = resolve(import.meta.dirname, "../..");
let dist = "";
let server: Server;
let origin = "";
let session: Session;
let places: FakePlacesBackend;
let geocoder: FakeGeocoder;
let farm: FakeSiteFarm;

const TYPES: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".svg": "image/svg+xml" };

beforeAll(async () => {
  farm = await startSiteFarm();
  places = await startPlacesBackend({ siteBase: farm.url });
  geocoder = await startGeocoder();
  dist = mkdtempSync(join(tmpdir(), "brindlemoor-scan-dist-"));
  const built = spawnSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir", "--logLevel", "error"], {
    cwd: FRONTEND,
    env: { ...process.env, VITE_BRINDLEMOOR_BACKEND: places.url },
    encoding: "utf8",
  });
  if (built.status !== 0) throw new Error(`build failed: ${built.stderr}`);
  server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    try {
      if (!file.startsWith(dist) || !statSync(file).isFile()) throw new Error("no file");
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  session = await launch();
}, 120_000);

afterAll(async () => {
  await session?.close();
  await new Promise<void>((ok) => (server ? server.close(() => ok()) : ok()));
  await Promise.all([places?.close(), geocoder?.close(), farm?.close()]);
  if (dist) rmSync(dist, { recursive: true, force: true });
});

beforeEach(() => {
  Object.assign(places.script, defaultScript(), { siteBase: farm.url });
  places.calls.length = 0;
});

/** The desktop host's map gateway: place search only; this build finds businesses with the hosted search. */
async function gatewayAnswer(request: GatewayRequest): Promise<GatewayResponse> {
  if (request.service !== "photon") return { status: 0, body: "", retryAfter: 0, error: "network", host: "" };
  return photonAnswer(geocoder, request);
}

const openApp = (at = origin) => openScanApp(session.context, at, gatewayAnswer);

describe("area scan against the fake business search", () => {
  test("search a place, start a 3-category scan and watch it complete", async () => {
    const { page, problems } = await openApp();
    await page.fill("input[name=place]", "Portmouth");
    const results = page.locator(".scan-place-results li");
    // The state and the repeated city are not listed.
    await expect.poll(() => results.allTextContents()).toEqual(["PortmouthWestshire, United Kingdom", "Harbour QuarterPortmouth, Westshire, United Kingdom", "12 Quay StreetPortmouth, Westshire, United Kingdom", "Portmouth SandsWestshire, United Kingdom"]);
    await page.click(".scan-place-results [role=option] >> nth=0");
    await page.click(".scan-presets button >> text=1 km");
    for (const c of ["dentist", "cafe", "bakery"]) await page.click(`.scan-category[data-category=${c}]`);
    await page.click("button[name=start-scan]");
    await page.waitForSelector(".scan-running, .scan-finished");
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    expect(await page.textContent(".scan-summary")).toMatch(/^Found 36 businesses within 1 km of Portmouth\./);
    expect(await page.locator(".scan-business-list li").count()).toBe(36);
    expect(places.calls.map((c) => c.body.category).sort()).toEqual(["bakery", "cafe", "dentist"]);
    expect(places.calls[0]!.body).toMatchObject({ action: "area", radius_m: 1000, lang: "en", lat: 50.8058, lng: -1.0912 });
    expect(places.calls.every((c) => c.cookie === "" && c.referer === "")).toBe(true);
    // Websites on the farm were checked through the host's checker.
    expect(farm.hits.length).toBeGreaterThan(0);
    await expect.poll(async () => Object.values((await savedDoc(page))?.businesses ?? {}).filter((b) => (b as { site?: unknown }).site).length, { timeout: 15_000 }).toBeGreaterThan(0);
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  test("stop a scan", async () => {
    const { page } = await openApp();
    places.script.latencyMs = 4000;
    await startScan(page, ["dentist"]);
    await page.click("button[name=stop-scan]");
    // The question keeps the focus: it starts on "Keep scanning", Tab stays inside, Escape answers no.
    expect(await page.textContent("[role=alertdialog] h2")).toBe("Stop this scan?");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Keep scanning");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.closest("[role=alertdialog]") !== null)).toBe(true);
    await page.keyboard.press("Escape");
    expect(await page.$("[role=alertdialog]")).toBeNull();
    // Focus goes back to the button that asked once the dialog has gone (after the next frame).
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("name"))).toBe("stop-scan");
    await page.click("button[name=stop-scan]");
    await page.click("button[name=confirm-stop]");
    await page.waitForSelector(".scan-finished");
    expect(await page.textContent(".scan-summary")).toBe("Stopped before any business came back.");
    await page.close();
  });

  test("a 429 shows the pause notice, then the scan resumes and completes", async () => {
    const { page } = await openApp();
    places.script.failures.push({ status: 429, retryAfter: 6, category: "gym" });
    await startScan(page, ["gym"]);
    await expect.poll(() => page.textContent(".scan-headline h2"), { timeout: 10_000 }).toMatch(/^Pausing [1-6] s to stay within Brindlemoor’s search limit…$/);
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    expect(places.calls).toHaveLength(2);
    expect(await page.textContent(".scan-summary")).toMatch(/^Found 12 businesses/);
    await page.close();
  });

  test("a second scan of the same place merges instead of duplicating", async () => {
    const { page } = await openApp();
    await startScan(page, ["vet"]);
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    const firstUrl = page.url();
    await page.click("button[name=rescan]");
    await expect.poll(() => page.url()).not.toBe(firstUrl);
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    await expect
      .poll(async () => {
        const doc = await savedDoc(page);
        return doc ? [doc.scans.length, doc.markets.length, doc.businessOrder.length, doc.scans.every((s: { businessIds: string[] }) => s.businessIds.length === 12)] : null;
      }, { timeout: 15_000 })
      .toEqual([2, 1, 12, true]);
    await page.close();
  });
});

describe("a build with both sources", () => {
  test("offers the hosted search first, then OpenStreetMap, and remembers the choice", async () => {
    const { page } = await openApp();
    const sources = () => page.$$eval("input[name=source]", (inputs) => inputs.map((i) => `${(i as HTMLInputElement).value}:${(i as HTMLInputElement).checked}`));
    expect(await sources()).toEqual(["google:true", "osm:false"]);
    expect(await page.$(".scan-form .osm-attribution")).toBeNull();
    await page.check("input[name=source][value=osm]");
    expect(await page.textContent(".scan-form .osm-attribution")).toContain("© OpenStreetMap contributors");
    // Another visit of the page starts from the choice; the preference is stored for the next start too.
    await page.goto(`${origin}/#/scans`);
    await page.goto(`${origin}/#/scans/new`);
    await page.waitForSelector(".scan-form");
    expect(await sources()).toEqual(["google:false", "osm:true"]);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("brindlemoor:prefs") ?? "{}").scanSource)).toBe("osm");
    await page.close();
  });
});
