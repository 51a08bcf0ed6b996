// Every screen of the interface, in both themes, checked by axe against
// WCAG 2.2 A and AA. A new page joins by its route; a screen that needs a
// step to show its content (results, an open drawer) says so in its row.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse, InjectedHost } from "../../src/bridge/contract.ts";
import { ROUTES } from "../../src/shell/routes.ts";
import { SECTION_KINDS } from "../../src/report/types.ts";
import { sampleDiagnosis } from "../../src/audit/findings/index.ts";
import type { WorkspaceDoc } from "../../src/store/document.ts";
import { startGeocoder, type FakeGeocoder } from "../../../tools/fakes/geocoder.mjs";
import { createAccount, PASSWORD } from "./accounts.ts";
import { axeViolations } from "./axe.ts";
import { scannedWorkspace } from "./business-fixture.ts";
import { installFakeHost } from "./fake-host.ts";
import { servedApp } from "./harness.ts";
import { photonAnswer } from "./scan-app.ts";
import { openSeeded } from "./seeded.ts";

const app = servedApp();
const ID = "ws_main_abcde";
const EMAIL = "ann@harbour.example";
const BID = "g-mk_lyon-place00002";
const NOW = Date.now();
const THEMES = ["light", "dark"] as const;
const SETTINGS_TABS = ["workspace", "scoring", "data", "appearance", "security"];

/** A finished scan with a report, an offer and a proposal, so their pages have content. */
function workspace(): WorkspaceDoc {
  const doc = scannedWorkspace(ID, 24, NOW);
  const b = doc.businesses[BID]!;
  const lead = { stage: "contacted", ownerId: "me", value: 1500, nextStep: "", addedAt: NOW - 86_400_000, movedAt: NOW - 86_400_000, history: [{ stage: "contacted", at: NOW - 86_400_000 }] };
  return {
    ...doc,
    members: [{ id: "me", name: "Ann Lee" }],
    businesses: { ...doc.businesses, [BID]: { ...b, lead } },
    diagnoses: { [BID]: sampleDiagnosis(b as never, NOW) },
    urlAudits: { "shop2.example": { ...sampleDiagnosis(b as never, NOW), businessId: null, siteName: "Shop 2" } },
    reports: [{
      id: "rp_lyon", title: "Lyon market report", marketId: "mk_lyon", scanId: "sc_lyon", preparedFor: "Harbour Dental Group", status: "draft",
      sections: SECTION_KINDS.map((s, i) => ({ id: `sec_${i}`, kind: s.kind, title: s.title, enabled: true, body: "", generatedAt: NOW })),
      branding: { whiteLabel: true }, ownerId: "me", createdAt: NOW, updatedAt: NOW, views: 0,
    }],
    offers: [{
      id: "of_site", name: "Website rebuild", icon: "🌐", description: "A fast site that works on phones.", includes: ["Five pages", "Online booking"], color: "#007aff",
      billing: "one_time", price: 2400, setupFee: 300, paymentOptions: [{ id: "po_full", kind: "full", discountPct: 5 }, { id: "po_inst", kind: "installments", count: 6 }],
      goals: ["website"], uses: 0, archived: false, createdAt: NOW, updatedAt: NOW,
    }],
    proposals: [{
      id: "pr_site", businessId: BID, offerId: "of_site", optionId: "po_inst", title: "Website for Restaurant 2", intro: "<p>Hello.</p>", includeAudit: false,
      includeDiagnosis: true, status: "draft", createdAt: NOW, updatedAt: NOW, validUntil: NOW + 30 * 86_400_000, lang: "en",
    }],
  } as unknown as WorkspaceDoc;
}

const SAMPLES: Record<string, string> = {
  "/scans/:id": "/scans/sc_lyon",
  "/businesses/:id": `/businesses/${BID}`,
  "/reports/:id": "/reports/rp_lyon",
  "/proposals/:id": "/proposals/pr_site",
  "/audit/:id": `/audit/${BID}`,
  "/tools/audit/site/:domain": "/tools/audit/site/shop2.example",
  "/tools/audit/:id": `/tools/audit/${BID}`,
  "/mail/:folder": "/mail/inbox",
  "/mail/:folder/:id": "/mail/inbox/sample-id",
  "*": "/no/such/page",
};

interface Screen {
  path: string;
  /** Brings the screen to the state worth checking, once its heading shows. */
  then?: (page: Page) => Promise<void>;
}

const ROUTE_SCREENS: Screen[] = ROUTES.flatMap((r): Screen[] =>
  r.pattern === "/settings/:tab"
    ? SETTINGS_TABS.map((tab) => ({ path: `/settings/${tab}` }))
    : [{ path: SAMPLES[r.pattern] ?? r.pattern.replace(/:([a-z]+)/g, "sample-$1") }],
);

const SCREENS: Screen[] = [
  ...ROUTE_SCREENS,
  {
    path: "/scans/new",
    then: async (page) => {
      await page.fill("input[name=place]", "Portmouth");
      await page.waitForSelector(".scan-place-results [role=option]");
    },
  },
  {
    path: "/tools/audit",
    then: async (page) => {
      await page.click("button[name=audit-several]");
      await page.waitForSelector(".audit-batch-dialog");
    },
  },
  {
    path: "/businesses",
    then: async (page) => {
      await page.click(".biz-list .biz-row[data-id] >> nth=0");
      await page.waitForSelector(".biz-drawer h2");
    },
  },
];

const label = (s: Screen) => (s.then ? `${s.path} (after its step)` : s.path);

/** Lets lazy chunks, fonts and entry transitions finish before the page is judged. */
async function settled(page: Page): Promise<void> {
  await page.evaluate(() => document.fonts.ready.then(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)))));
}

async function check(page: Page): Promise<void> {
  await settled(page);
  const found = await axeViolations(page);
  expect(found, found.join("\n")).toEqual([]);
}

let geocoder: FakeGeocoder;
beforeAll(async () => {
  geocoder = await startGeocoder();
});
afterAll(async () => {
  await geocoder?.close();
});

describe.each(THEMES)("signing in and onboarding in the %s theme", (theme) => {
  test("each step, a wrong password among them", async () => {
    const page = await app.session.context.newPage();
    await page.addInitScript(installFakeHost, { docs: {}, readFailures: {} });
    await page.emulateMedia({ colorScheme: theme, reducedMotion: "reduce" });
    await page.goto(`${app.server.origin}/?nosplash`);
    await page.waitForSelector("input[name=email]");
    await check(page);
    await createAccount(page, `${theme}@harbour.example`);
    await page.waitForSelector("input[name=workspace-name]", { timeout: 20_000 });
    await check(page);
    await page.evaluate(() => localStorage.removeItem("brindlemoor:session"));
    await page.reload();
    await page.fill("input[name=email]", `${theme}@harbour.example`);
    await page.click("button[type=submit]");
    await page.fill("input[name=password]", "not-the-password");
    await page.click("button[type=submit]");
    await page.waitForSelector(".auth-form [role=alert]", { timeout: 20_000 });
    // The message is tied to the field it is about.
    expect(await page.getAttribute("input[name=password]", "aria-invalid")).toBe("true");
    const message = await page.getAttribute("input[name=password]", "aria-describedby");
    expect(await page.textContent(`#${message}`)).toBe(await page.textContent(".auth-form [role=alert]"));
    await check(page);
    await page.close();
  });
});

describe.each(THEMES)("every working screen in the %s theme", (theme) => {
  let page: Page;

  beforeAll(async () => {
    ({ page } = await openSeeded(app.session.context, {
      id: ID, email: EMAIL, docText: JSON.stringify(workspace()), origin: app.server.origin, at: "/?nosplash#/dashboard", ready: ".layout",
      prepare: async (p) => {
        await p.emulateMedia({ colorScheme: theme, reducedMotion: "reduce" });
        await p.exposeBinding("__gateway", (_source, request: GatewayRequest): Promise<GatewayResponse> =>
          request.service === "photon" ? photonAnswer(geocoder, request) : Promise.resolve({ status: 0, body: "", retryAfter: 0, error: "network", host: "" }));
        await p.addInitScript(() => {
          const w = window as unknown as { brindlemoor: InjectedHost; __gateway(r: unknown): Promise<never> };
          w.brindlemoor.OsmFetch = (r) => w.__gateway(r);
        });
      },
    }));
    expect(await page.getAttribute("html", "data-theme")).toBe(theme);
  });

  afterAll(async () => {
    await page?.close();
  });

  test.each(SCREENS.map((s) => [label(s), s] as const))("%s", async (_name, screen) => {
    await page.evaluate(() => (location.hash = "/dashboard"));
    await page.evaluate((p) => (location.hash = p), screen.path);
    await page.waitForFunction((p) => location.hash.startsWith(`#${p.split("?")[0]}`) && !!document.querySelector(".content h1"), screen.path);
    await screen.then?.(page);
    await check(page);
  });

  test("the lock screen", async () => {
    await page.evaluate(() => (location.hash = "/settings/security"));
    await page.click("button:has-text('Lock now')");
    await page.waitForSelector(".lock-screen input[name=unlock-password]");
    await check(page);
    await page.fill(".lock-screen input[name=unlock-password]", PASSWORD);
    await page.click(".lock-screen button[type=submit]");
    await page.waitForSelector(".lock-screen", { state: "detached", timeout: 20_000 });
  });
});
