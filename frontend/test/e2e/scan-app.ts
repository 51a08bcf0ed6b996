// The new-scan page opened on a signed-in workspace whose host answers map
// requests and website checks from the test process, and the steps of
// starting a scan: what every scan test starts from.

import type { BrowserContext, Page } from "playwright-core";
import type { GatewayRequest, GatewayResponse, InjectedHost } from "../../src/bridge/contract.ts";
import { emptyDocument } from "../../src/store/document.ts";
import { checkSite } from "../../../tools/fakes/sites.mjs";
import type { FakeGeocoder } from "../../../tools/fakes/geocoder.mjs";
import type { PageProblems } from "./harness.ts";
import { openSeeded } from "./seeded.ts";

export const SCAN_WORKSPACE = "ws_main_abcde";
const EMAIL = "ann@harbour.example";

/** A geocoder answer for a "photon" request, as the host's gateway would give it. */
export async function photonAnswer(geocoder: FakeGeocoder, request: GatewayRequest): Promise<GatewayResponse> {
  const params = new URLSearchParams(Object.entries(request.params ?? {}).sort());
  const res = await fetch(`${geocoder.url}/api/?${params}`);
  return { status: res.status, body: await res.text(), retryAfter: 0, host: new URL(geocoder.url).host };
}

/** The new-scan page with the host's `OsmFetch` answered by `gateway` and `SiteCheck` by the website farm's checker. */
export function openScanApp(
  context: BrowserContext,
  origin: string,
  gateway: (request: GatewayRequest) => Promise<GatewayResponse>,
  opts: { city?: string } = {},
): Promise<{ page: Page; problems: PageProblems }> {
  return openSeeded(context, {
    id: SCAN_WORKSPACE, email: EMAIL, docText: JSON.stringify(emptyDocument(SCAN_WORKSPACE, "Main", "en")), origin, at: "/#/scans/new", ready: ".scan-form",
    prepare: async (page) => {
      await page.exposeBinding("__gateway", (_source, request: GatewayRequest) => gateway(request));
      await page.exposeBinding("__siteCheck", (_source, address: string) => checkSite(address));
      await page.addInitScript(() => {
        const w = window as unknown as { brindlemoor: InjectedHost; __gateway(r: unknown): Promise<never>; __siteCheck(a: string): Promise<never> };
        w.brindlemoor.OsmFetch = (r) => w.__gateway(r);
        w.brindlemoor.SiteCheck = (a) => w.__siteCheck(a);
      });
      // The city given at sign-up lives in the workspace's definition.
      if (opts.city) {
        await page.addInitScript(([id, city]) => localStorage.setItem("brindlemoor:workspaces", JSON.stringify([{ def: { id, name: "Main", city } }])), [SCAN_WORKSPACE, opts.city] as const);
      }
    },
  });
}

/** Portmouth, a radius preset and the categories, then Start. */
export async function startScan(page: Page, categories: string[], radius = "1 km"): Promise<void> {
  await page.fill("input[name=place]", "Portmouth");
  await page.click(".scan-place-results [role=option] >> nth=0");
  await page.click(`.scan-presets button >> text=${radius}`);
  for (const c of categories) await page.click(`.scan-category[data-category=${c}]`);
  await page.click("button[name=start-scan]");
  await page.waitForSelector(".scan-page");
}

/** The workspace as the fake host last saved it. */
export const savedDoc = (page: Page) =>
  page.evaluate((id) => (window as unknown as { __fakeHost: { doc(id: string): string | undefined } }).__fakeHost.doc(id), SCAN_WORKSPACE).then((t) => (t ? JSON.parse(t) : null));
