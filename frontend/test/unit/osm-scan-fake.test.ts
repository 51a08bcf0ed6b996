// Whole scans of the fixture town through the page's own gateway wrapper and
// the Overpass fake on loopback: every way an Overpass server answers ends in
// the code and the text the user sees.

import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { clock as realClock } from "../../src/lib/clock.ts";
import { gatewayFetch } from "../../src/scan/gateway.ts";
import { ScanEngine, type ScanEnv } from "../../src/scan/engine.ts";
import { RateWindow } from "../../src/scan/rate.ts";
import { businessesOfScan, scanById, type BusinessRecord, type Place, type ScanRecord } from "../../src/scan/records.ts";
import { failureText } from "../../src/scan/texts.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";
import { makeTown } from "../../../tools/fakes/osm-town.mjs";
import { defaultScript, REMARK_MEMORY, REMARK_RATE_LIMITED, startOverpass, type FakeOverpass, type OverpassFailure } from "../../../tools/fakes/overpass.mjs";

const TOWN: Place = { id: "osm:R1001", name: "Portmouth", sub: "Westshire, UK", kind: "city", city: "Portmouth", region: "Westshire", country: "UK", countryCode: "GB", center: { lat: 50.8, lng: -1.09 } };
const ALL = ["dentist", "restaurant", "cafe", "gym", "salon", "spa", "auto", "plumber", "hvac", "roofing", "law", "realestate", "vet", "clinic", "chiro", "bakery", "retail", "hotel"];

let overpass: FakeOverpass;

beforeAll(async () => {
  overpass = await startOverpass({ elements: makeTown(TOWN.center) });
});
afterAll(() => overpass.close());
beforeEach(() => {
  Object.assign(overpass.script, defaultScript(), { elements: makeTown(TOWN.center) });
  overpass.calls.length = 0;
});

function engineWithDoc(doc0?: WorkspaceDoc) {
  let doc = doc0 ?? freezeNew({ ...emptyDocument("ws", "W", "en"), members: [{ id: "me", name: "Ann Lee" }] });
  const interpreter = `${overpass.url}/api/interpreter`;
  const env: ScanEnv = {
    clock: realClock(), host: null, base: "", window: new RateWindow(realClock()), lang: () => "en", log: () => {},
    doc: () => doc,
    change: (update) => {
      doc = freezeNew(update(doc));
    },
    call: { fetch: globalThis.fetch, online: () => true },
    gateway: (request, signal) =>
      gatewayFetch(request, signal, {
        host: null, clock: realClock(), fetch: globalThis.fetch, online: () => true,
        endpoints: { overpass: [interpreter, interpreter, interpreter] },
      }),
  };
  return { engine: new ScanEngine(env), doc: () => doc };
}

async function scanTown(categories = ALL, doc?: WorkspaceDoc) {
  const h = engineWithDoc(doc);
  const id = h.engine.start({ place: TOWN, radiusKm: 2, unit: "km", categories });
  for (let i = 0; i < 400 && scanById(h.doc(), id)!.status === "running"; i++) await new Promise((r) => setTimeout(r, 25));
  const scan = scanById(h.doc(), id)! as ScanRecord;
  return { scan, businesses: businessesOfScan(h.doc(), scan), doc: h.doc() };
}

describe("a scan of the fixture town", () => {
  test("finds every category with one query, keeps out the gone and unnamed, merges the shop mapped twice", async () => {
    const { scan, businesses } = await scanTown();
    expect(scan.status).toBe("completed");
    expect(overpass.calls).toHaveLength(1);
    expect(scan.osm).toMatchObject({ provider: "osm", attempts: 1, categoriesDone: 18, closed: 7 });
    expect(new Set(businesses.map((b) => b.category))).toEqual(new Set(ALL));
    const names = businesses.map((b) => b.name);
    for (const gone of ["The Old Mariner", "Snip Snip Salon", "Greasy Spoon Diner", "Old Forge Garage", "Kelp & Co Hair", "Harbour Light Tearoom", "Pier Street Fashions"]) expect(names).not.toContain(gone);
    expect(names).toContain("Long Lease Lodge");
    expect(names).toContain("Crust & Co");
    expect(names.filter((n) => /ros[eé] (&|and) crumb/i.test(n))).toHaveLength(1);
    expect(names.filter((n) => n === "The Corner Café")).toHaveLength(2);
    for (const b of businesses) {
      expect(b.source).toBe("osm");
      expect(b.id.startsWith(`o-${b.marketId}-osm:`)).toBe(true);
      expect(b.name).not.toMatch(/[\u202a-\u202e\u200b]/);
      expect(b.name.length).toBeLessThanOrEqual(200);
    }
  });

  test("a second scan of the same place merges into the same businesses and keeps what the user added", async () => {
    const first = await scanTown(["cafe", "bakery"]);
    const starred = first.businesses[0]!;
    const doc = freezeNew({ ...first.doc, businesses: { ...first.doc.businesses, [starred.id]: { ...starred, starred: true, notes: [{ id: "n1", text: "call" }] } as unknown as WorkspaceDoc["businesses"][string] } });
    const second = await scanTown(["cafe", "bakery"], doc);
    expect(second.businesses.map((b) => b.id).sort()).toEqual(first.businesses.map((b) => b.id).sort());
    const again = second.businesses.find((b) => b.id === starred.id) as BusinessRecord;
    expect(again).toMatchObject({ starred: true, notes: [{ id: "n1", text: "call" }], scanIds: [first.scan.id, second.scan.id] });
    expect(second.scan.newSinceSeen).toBe(0);
  });
});

describe("what each answer of a server ends in", () => {
  test.each<[string, OverpassFailure[], string, string]>([
    ["an overloaded server, then a good one", [{ status: 504 }], "completed", ""],
    ["three overloaded servers", [{ status: 504 }, { status: 504 }, { status: 504 }], "busy", "The business listing servers are busy"],
    ["three dropped connections", [{ drop: true }, { drop: true }, { drop: true }], "network", "Couldn’t connect"],
    ["out of memory", [{ remark: REMARK_MEMORY }], "too_big", "This area is too busy for one query"],
    ["rate limited everywhere", [{ remark: REMARK_RATE_LIMITED }, { remark: REMARK_RATE_LIMITED }, { remark: REMARK_RATE_LIMITED }], "rate_limited", "Too many searches in a row"],
    ["malformed answers", [{ malformed: true }, { malformed: true }, { malformed: true }], "bad_response", "Brindlemoor couldn’t read the answer"],
    ["an answer over 16 MiB", [{ huge: true }], "too_big", "This area is too busy for one query"],
    ["a query refused as unreadable", [{ status: 400 }], "bad_response", "Brindlemoor couldn’t read the answer"],
  ])("%s", async (_name, failures, outcome, title) => {
    overpass.script.failures = failures;
    const { scan } = await scanTown(["cafe"]);
    if (outcome === "completed") {
      expect(scan.status).toBe("completed");
      expect(scan.found).toBeGreaterThan(0);
      return;
    }
    expect([scan.status, scan.osm.error]).toEqual(["failed", outcome]);
    expect(failureText(scan.osm.error, scan.osm).title).toBe(title);
  }, 20_000);
});
