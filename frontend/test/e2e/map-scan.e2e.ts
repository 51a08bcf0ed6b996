// Scans in the shipped build, which has no hosted business search: businesses
// come from OpenStreetMap through the host's gateway, here answered by the
// Overpass fake and its fixture town.

import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse } from "../../src/bridge/contract.ts";
import { startGeocoder, type FakeGeocoder } from "../../../tools/fakes/geocoder.mjs";
import { makeTown } from "../../../tools/fakes/osm-town.mjs";
import { defaultScript, startOverpass, type FakeOverpass } from "../../../tools/fakes/overpass.mjs";
import { startSiteFarm, type FakeSiteFarm } from "../../../tools/fakes/sites.mjs";
import { servedApp } from "./harness.ts";
import { openScanApp, photonAnswer, savedDoc, startScan } from "./scan-app.ts";

const app = servedApp();
let overpass: FakeOverpass;
let geocoder: FakeGeocoder;
let farm: FakeSiteFarm;
const PORTMOUTH = { lat: 50.8058, lng: -1.0912 };
const CREDIT = "© OpenStreetMap contributors";

const town = () => makeTown(PORTMOUTH, { siteBase: farm.url });

beforeAll(async () => {
  farm = await startSiteFarm();
  geocoder = await startGeocoder();
  overpass = await startOverpass({ elements: town() });
});

afterAll(async () => {
  await Promise.all([overpass?.close(), geocoder?.close(), farm?.close()]);
});

beforeEach(() => {
  Object.assign(overpass.script, defaultScript(), { elements: town() });
  overpass.calls.length = 0;
});

/** The host's gateway: photon to the fake geocoder, overpass to the fake server, as the host would send them. */
async function gatewayAnswer(request: GatewayRequest): Promise<GatewayResponse> {
  if (request.service === "photon") return photonAnswer(geocoder, request);
  if (request.service !== "overpass") return { status: 0, body: "", retryAfter: 0, error: "network", host: "" };
  try {
    const res = await fetch(`${overpass.url}/api/interpreter`, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded; charset=UTF-8" },
      body: new URLSearchParams({ data: request.body ?? "" }).toString(),
    });
    const retryAfter = Math.min(120, Math.max(0, Number(res.headers.get("retry-after")) || 0));
    return { status: res.status, body: await res.text(), retryAfter, host: new URL(overpass.url).host };
  } catch {
    return { status: 0, body: "", retryAfter: 0, error: "network", host: new URL(overpass.url).host };
  }
}

const openApp = (opts: { city?: string } = {}) => openScanApp(app.session.context, app.server.origin, gatewayAnswer, opts);

describe("scans in the shipped build", () => {
  test("find the town's businesses on OpenStreetMap, check their websites and credit the map", async () => {
    const { page, problems } = await openApp();
    expect(await page.$(".scan-not-configured")).toBeNull();
    // One source only: nothing to choose, but the credit is there.
    expect(await page.$("input[name=source]")).toBeNull();
    expect(await page.textContent(".scan-form .osm-attribution")).toContain(CREDIT);
    await startScan(page, ["dentist", "cafe", "bakery"], "2 km");
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    expect(await page.textContent(".scan-summary")).toMatch(
      /^Found \d+ businesses within 2 km of Portmouth\. \d+% list no website, \d+% have no opening hours and \d+% no phone number on their listing\. .*The listings don’t include ratings/,
    );
    expect(await page.getAttribute(".scan-page .osm-attribution a", "href")).toBe("https://www.openstreetmap.org/copyright");
    expect(overpass.calls).toHaveLength(1);
    expect(overpass.calls[0]!.query).toContain("(around:2000,50.8058000,-1.0912000)");
    // The workspace is saved a moment after the scan finishes.
    let doc: { businesses: Record<string, unknown>; scans: Array<{ status: string; osm: unknown }> } | null = null;
    await expect.poll(async () => (doc = await savedDoc(page))?.scans[0]?.status, { timeout: 15_000 }).toBe("completed");
    const businesses = Object.values(doc!.businesses) as Array<{ source: string; category: string; site?: unknown }>;
    expect(new Set(businesses.map((b) => b.category))).toEqual(new Set(["dentist", "cafe", "bakery"]));
    expect(businesses.every((b) => b.source === "osm")).toBe(true);
    expect(doc!.scans[0]!.osm).toMatchObject({ provider: "osm", attempts: 1, checks: "desktop" });
    expect(farm.hits.length).toBeGreaterThan(0);
    expect(problems).toEqual({ errors: [], violations: [] });
    await page.close();
  });

  test("the first scan searches for the city given at sign-up", async () => {
    const { page } = await openApp({ city: "Portmouth" });
    expect(await page.inputValue("input[name=place]")).toBe("Portmouth");
    await page.waitForSelector(".scan-place-results li");
    await page.click(".scan-place-results [role=option] >> nth=0");
    await page.click(".scan-category[data-category=cafe]");
    await page.click("button[name=start-scan]");
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    // Once the workspace has a scan, the search starts empty.
    await page.goto(`${app.server.origin}/#/scans/new`);
    await page.waitForSelector(".scan-form");
    expect(await page.inputValue("input[name=place]")).toBe("");
    await page.close();
  });

  test("a server asking for a break pauses the scan, which then resumes and completes", async () => {
    const { page } = await openApp();
    overpass.script.failures.push({ status: 429, retryAfter: 3 });
    await startScan(page, ["gym"], "2 km");
    await expect.poll(() => page.textContent(".scan-headline h2"), { timeout: 10_000 }).toMatch(/^Pausing [1-3] s because the map server asked for a break…$/);
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    expect(overpass.calls).toHaveLength(2);
    expect(await page.textContent(".scan-summary")).toMatch(/^Found \d+ businesses/);
    await page.close();
  });

  test("no connection to any map server fails with the map's own text, and retrying finishes the scan", async () => {
    const { page } = await openApp();
    overpass.script.failures.push({ drop: true }, { drop: true }, { drop: true });
    await startScan(page, ["vet"], "2 km");
    await page.waitForSelector(".scan-failed", { timeout: 30_000 });
    expect(await page.textContent(".scan-failed h2")).toBe("Couldn’t connect");
    expect(await page.textContent(".scan-failed")).toContain("(3 requests made.)");
    await page.click("button[name=retry-scan]");
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    await page.close();
  });

  test("a second scan of the same place merges instead of duplicating", async () => {
    const { page } = await openApp();
    await startScan(page, ["hotel"], "2 km");
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    const firstUrl = page.url();
    await page.click("button[name=rescan]");
    await expect.poll(() => page.url()).not.toBe(firstUrl);
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    await expect
      .poll(async () => {
        const doc = await savedDoc(page);
        const counts = doc?.scans.map((s: { businessIds: string[] }) => s.businessIds.length) ?? [];
        return doc ? [doc.scans.length, doc.markets.length, counts[0] === counts[1] && counts[0] === doc.businessOrder.length && counts[0] > 0] : null;
      }, { timeout: 15_000 })
      .toEqual([2, 1, true]);
    await page.close();
  });

  test("the scan's rows show each business's score and open it by click or Enter", async () => {
    const { page } = await openApp();
    await startScan(page, ["cafe", "bakery"], "2 km");
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    const rows = page.locator(".scan-business");
    await expect.poll(() => page.locator(".scan-business .score-pill:not(.pending)").count()).toBe(await rows.count());
    const first = (await rows.first().locator(".scan-business-name").textContent())!;
    await rows.first().click();
    await page.waitForSelector(`.biz-drawer h2:has-text("${first}")`);
    expect(page.url()).toMatch(/#\/businesses\/[^?]+\?scan=sc_/);
    await page.goBack();
    await page.waitForSelector(".scan-business");
    const second = (await rows.nth(1).locator(".scan-business-name").textContent())!;
    await rows.nth(1).focus();
    await page.keyboard.press("Enter");
    await page.waitForSelector(`.biz-drawer h2:has-text("${second}")`);
    await page.close();
  });

  test("the businesses list and the drawer show what the map says and credit it", async () => {
    const { page } = await openApp();
    await startScan(page, ["cafe", "gym", "restaurant", "salon", "bakery", "dentist"], "2 km");
    await page.waitForSelector(".scan-finished", { timeout: 30_000 });
    await page.goto(`${app.server.origin}/#/businesses`);
    await page.waitForSelector(".biz-list .biz-row[data-id]");
    expect(await page.textContent(".biz-page .osm-attribution")).toContain(CREDIT);
    type Stored = { id: string; name: string; hours: string; osm?: { links?: Record<string, string> } };
    // The workspace is saved a moment after the scan finishes.
    let stored: Stored[] = [];
    await expect
      .poll(async () => {
        stored = Object.values((await savedDoc(page))?.businesses ?? {}) as Stored[];
        return stored.some((b) => b.name === "Bean Counter Quayside");
      }, { timeout: 15_000 })
      .toBe(true);
    const open = (b: Stored) => page.goto(`${app.server.origin}/#/businesses/${encodeURIComponent(b.id)}`);
    await open(stored.find((b) => b.name === "Bean Counter Quayside")!);
    await page.waitForSelector(".biz-drawer h2:has-text('Bean Counter Quayside')");
    const drawer = (await page.textContent(".biz-drawer"))!;
    expect(drawer).toContain("Part of a chain");
    expect(drawer).toContain("Bean Counter Coffee");
    expect(drawer).toContain(CREDIT);
    expect(await page.getAttribute(".biz-drawer a:has-text('View on OpenStreetMap')", "href")).toMatch(/^https:\/\/www\.openstreetmap\.org\/(node|way|relation)\/\d+$/);
    // A business with opening hours and social links shows both.
    const social = stored.find((b) => b.hours && b.osm?.links && Object.keys(b.osm.links).length > 0)!;
    await open(social);
    await page.waitForSelector(`.biz-drawer h2:has-text("${social.name}")`);
    expect(await page.textContent(".biz-drawer .hours")).toContain(social.hours.split("; ")[0]);
    const hrefs = await page.$$eval(".biz-drawer a", (as) => as.map((a) => a.getAttribute("href")));
    for (const link of Object.values(social.osm!.links!)) expect(hrefs).toContain(link);
    await page.close();
  });
});
