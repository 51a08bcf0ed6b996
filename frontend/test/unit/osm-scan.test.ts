import { describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse } from "../../src/bridge/contract.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { IdResolver, mergeIntoWorkspace, buildBusiness } from "../../src/scan/businesses.ts";
import { judgeAnswer, runOverpass, discoverFromMap, type AnswerJob, type AnswerReading, type QueryOutcome, type Verdict } from "../../src/scan/osm-discovery.ts";
import { workerReader } from "../../src/scan/osm-reader.ts";
import { addressOf, isGone, readMapObjects, socialLink } from "../../src/scan/osm-places.ts";
import { categoryOfTags, CATEGORY_TAGS } from "../../src/scan/osm-tags.ts";
import { MAX_QUERY_BYTES, overpassQuery, qlString, tagFilters } from "../../src/scan/overpass-query.ts";
import { CATEGORIES, type BusinessRecord, type CategoryId, type ScanRecord } from "../../src/scan/records.ts";
import { failureText, runningHeadline } from "../../src/scan/texts.ts";
import { defaultScoring, factScore, summaryFor, type ScoredBusiness } from "../../src/scoring/index.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";

const ALL = CATEGORIES.map((c) => c.id);
const CENTRE = { lat: 50.8, lng: -1.09 };
const NOW = Date.UTC(2026, 11, 15);

/** A node `metresNorth` of the centre with these tags. */
function node(id: number, tags: Record<string, unknown> | null, metresNorth = 0): Record<string, unknown> {
  return { type: "node", id, lat: CENTRE.lat + metresNorth / 110_540, lon: CENTRE.lng, tags };
}

function read(elements: unknown[], wanted: readonly string[] = ALL, country = "GB") {
  return readMapObjects(elements, new Set(wanted), country, NOW);
}

function one(tags: Record<string, unknown>, country = "GB") {
  const { listings } = read([node(1, { name: "Harbour Dental", amenity: "dentist", ...tags })], ALL, country);
  expect(listings).toHaveLength(1);
  return listings[0]!.place;
}

describe("categories from map tags", () => {
  test.each<[string, Record<string, string>, string[], CategoryId | null]>([
    ["healthcare form of a dentist", { healthcare: "dentist" }, ALL, "dentist"],
    ["a beauty shop is a spa only when it says spa", { shop: "beauty", beauty: "nails;spa" }, ALL, "spa"],
    ["a beauty shop without spa", { shop: "beauty", beauty: "nails" }, ALL, null],
    ["a doctor specialised in chiropractic is a chiropractor before a clinic", { amenity: "doctors", "healthcare:speciality": "physiotherapy; chiropractic" }, ALL, "chiro"],
    ["the same doctor in a scan of clinics only", { amenity: "doctors", "healthcare:speciality": "chiropractic" }, ["clinic"], "clinic"],
    ["a café restaurant stays a café", { amenity: "restaurant", cuisine: "coffee_shop", shop: "bakery" }, ["restaurant", "cafe"], "restaurant"],
    ["a bakery with a café keeps the more specific bakery", { shop: "bakery", amenity: "cafe" }, ALL, "bakery"],
    ["a hotel with a spa is a spa", { tourism: "hotel", leisure: "spa" }, ALL, "spa"],
    ["a clothes shop", { shop: "clothes" }, ALL, "retail"],
    ["a guest house", { tourism: "guest_house" }, ALL, "hotel"],
    ["a heating engineer", { craft: "heating_engineer" }, ALL, "hvac"],
    ["not wanted", { amenity: "dentist" }, ["cafe"], null],
    ["nothing of ours", { amenity: "bank" }, ALL, null],
  ])("%s", (_name, tags, wanted, category) => {
    expect(categoryOfTags(tags, new Set(wanted))).toBe(category);
  });

  test("every category has at least one tag form", () => {
    for (const id of ALL) expect(CATEGORY_TAGS[id].length).toBeGreaterThan(0);
  });
});

describe("the query", () => {
  test("all 18 categories at the largest radius stay far inside the gateway's limit and name every form", () => {
    const query = overpassQuery({ lat: -89.1234567, lng: -179.1234567 }, 5000, ALL)!;
    expect(new TextEncoder().encode(query).length).toBeLessThan(MAX_QUERY_BYTES / 4);
    expect(query.startsWith("[out:json][timeout:30];")).toBe(true);
    expect(query).toContain(`nwr["amenity"~"^(dentist|restaurant|cafe|spa|veterinary|clinic|doctors)$"][~"^(name|brand)$"~"."](around:5000,-89.1234567,-179.1234567);`);
    expect(query).toContain(`nwr["shop"="beauty"]["beauty"~"(^|;) *spa *(;|$)"]`);
    expect(query.trimEnd().endsWith("out tags center 5000;")).toBe(true);
  });

  test.each([
    [50, 100],
    [8000, 5000],
    [1234.4, 1234],
    [Number.NaN, 100],
  ])("a radius of %s m is asked as %s m", (radius, asked) => {
    expect(overpassQuery(CENTRE, radius, ["cafe"])).toContain(`(around:${asked},50.8000000,-1.0900000)`);
  });

  test.each([
    [{ lat: Number.NaN, lng: 0 }, ["cafe"]],
    [{ lat: 91, lng: 0 }, ["cafe"]],
    [CENTRE, []],
  ])("no query for centre %o and categories %o", (centre, categories) => {
    expect(overpassQuery(centre, 1000, categories as CategoryId[])).toBeNull();
  });

  test("quotes, backslashes and regular-expression characters in tag forms cannot leave their string", () => {
    expect(qlString('a"b\\c\n')).toBe('"a\\"b\\\\c\\u000a"');
    const hostile = { cafe: [{ key: 'x"];out;', value: "a.b" }, { key: "x\"];out;", value: "(c)" }] };
    const [filter] = tagFilters(["cafe"], hostile);
    expect(filter).toBe(`["x\\"];out;"~"^(a\\\\.b|\\\\(c\\\\))$"]`);
  });
});

describe("map objects to places", () => {
  test.each<[string, Record<string, unknown>, string, string]>([
    ["British order", { "addr:housenumber": "12", "addr:street": "High Street", "addr:postcode": "PO1 2AB", "addr:city": "Portmouth" }, "GB", "12 High Street, Portmouth PO1 2AB"],
    ["German order", { "addr:housenumber": "12", "addr:street": "Hauptstraße", "addr:postcode": "10115", "addr:city": "Berlin" }, "DE", "Hauptstraße 12, 10115 Berlin"],
    ["French order", { "addr:housenumber": "3", "addr:street": "rue de la Paix", "addr:postcode": "75002", "addr:city": "Paris" }, "FR", "3 rue de la Paix, 75002 Paris"],
    ["American order with the state", { "addr:housenumber": "5", "addr:street": "Main St", "addr:city": "Springfield", "addr:state": "IL", "addr:postcode": "62701" }, "US", "5 Main St, Springfield, IL 62701"],
    ["the object's own country wins", { "addr:country": "de", "addr:housenumber": "1", "addr:street": "Ring" }, "GB", "Ring 1"],
    ["a place instead of a street", { "addr:housenumber": "4", "addr:place": "Old Mill" }, "GB", "4 Old Mill"],
    ["nothing", {}, "GB", ""],
  ])("address: %s", (_name, tags, country, address) => {
    expect(addressOf(tags, country)).toBe(address);
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["a website without a scheme", { website: "www.harbour-dental.example/" }, { website: "www.harbour-dental.example" }],
    ["the first of a ';' list", { website: "https://a.example;https://b.example" }, { website: "https://a.example" }],
    ["contact:website", { "contact:website": "http://c.example" }, { website: "http://c.example" }],
    ["url when nothing else", { url: "d.example" }, { website: "d.example" }],
    ["a social profile is no website", { website: "https://www.facebook.com/harbourdental" }, { website: undefined, osm: expect.objectContaining({ socialPage: "https://www.facebook.com/harbourdental" }) }],
    ["a website that isn't one", { website: "javascript:alert(1)" }, { website: undefined }],
    ["phone, else contact:phone, first of a list", { "contact:phone": "+44 23 9200 0000;+44 23 9200 0001" }, { phone: "+44 23 9200 0000" }],
    ["a phone that isn't one", { phone: "call us" }, { phone: undefined }],
    ["hours kept as written, one line a rule", { opening_hours: "Mo-Fr 08:00-17:30; Sa 09:00-13:00" }, { hours: ["Mo-Fr 08:00-17:30", "Sa 09:00-13:00"] }],
    ["at most seven hour lines of 120 characters", { opening_hours: Array.from({ length: 9 }, (_, i) => `R${i} ${"x".repeat(200)}`).join(";") }, { hours: expect.arrayContaining([expect.stringMatching(/^R0 x{117}$/)]) }],
    ["e-mail", { "contact:email": "info@harbour.example" }, { osm: expect.objectContaining({ email: "info@harbour.example" }) }],
    ["an e-mail that isn't one", { email: "info at harbour" }, { osm: expect.not.objectContaining({ email: expect.anything() }) }],
    ["brand and dates", { brand: "Smile Co", start_date: "1998", check_date: "2026-03-01" }, { osm: expect.objectContaining({ brand: "Smile Co", startDate: "1998", checkDate: "2026-03-01" }) }],
    ["social links by network", { "contact:facebook": "harbourdental", instagram: "@harbour.dental", "contact:twitter": "https://twitter.com/hd", "contact:youtube": "https://evil.example/x" },
      { osm: expect.objectContaining({ links: { facebook: "https://www.facebook.com/harbourdental", instagram: "https://www.instagram.com/harbour.dental", twitter: "https://twitter.com/hd" } }) }],
  ])("%s", (_name, tags, expected) => {
    const place = one(tags) as unknown as Record<string, unknown>;
    expect(Object.fromEntries(Object.keys(expected).map((k) => [k, place[k]]))).toEqual(expected);
  });

  test("hours are cut to seven lines", () => {
    expect(one({ opening_hours: "a;b;c;d;e;f;g;h;i" }).hours).toEqual(["a", "b", "c", "d", "e", "f", "g"]);
  });

  test.each([
    ["linkedin", "https://uk.linkedin.com/company/hd", "https://uk.linkedin.com/company/hd"],
    ["tiktok", "hd_pizza", "https://www.tiktok.com/@hd_pizza"],
    ["facebook", "https://www.facebook.com.evil.example/hd", null],
    ["facebook", "hd pizza", null],
    ["myspace", "hd", null],
  ])("social link %s %s", (network, value, link) => {
    expect(socialLink(network, value)).toBe(link);
  });

  test("name from name, else brand; non-Latin names kept; control and direction characters removed; long values cut", () => {
    const { listings } = read([
      node(1, { amenity: "cafe", brand: "Bean Bros" }),
      node(2, { shop: "bakery", name: "Φούρνος Αθήνα" }, 500),
      node(3, { shop: "bakery", name: "Evil\u202Egnp.exe\u200B Bakery", "addr:street": "x".repeat(5000) }, 1000),
      node(4, { shop: "bakery", name: "y".repeat(5000) }, 1500),
    ]);
    const names = listings.map((l) => l.place.name);
    expect(names).toContain("Bean Bros");
    expect(names).toContain("Φούρνος Αθήνα");
    expect(names).toContain("Evil gnp.exe Bakery");
    expect(names).toContain("y".repeat(200));
    expect(listings.find((l) => l.place.name.startsWith("Evil"))!.place.address!.length).toBeLessThanOrEqual(300);
  });

  test("objects without a name, place, usable id or tags are dropped; ways and relations count by their centre", () => {
    const { listings } = read([
      node(1, { amenity: "cafe" }),
      { type: "node", id: 2, lat: "abc", lon: 1, tags: { amenity: "cafe", name: "A" } },
      { type: "way", id: 3, tags: { amenity: "cafe", name: "B" } },
      { type: "way", id: 4, center: { lat: 95, lon: 0 }, tags: { amenity: "cafe", name: "C" } },
      { type: "area", id: 5, lat: 50.8, lon: -1.09, tags: { amenity: "cafe", name: "D" } },
      { type: "node", id: -6, lat: 50.8, lon: -1.09, tags: { amenity: "cafe", name: "E" } },
      node(7, null),
      { type: "way", id: 8, center: { lat: 50.81, lon: -1.09 }, tags: { amenity: "cafe", name: "Way café" } },
      { type: "relation", id: 9, center: { lat: 50.82, lon: -1.09 }, tags: { tourism: "hotel", name: "Relation hotel", note: 12 } },
      "junk",
      null,
    ]);
    expect(listings.map((l) => [l.place.id, l.category])).toEqual([["osm:W8", "cafe"], ["osm:R9", "hotel"]]);
  });

  test.each<[string, Record<string, unknown>, boolean]>([
    ["disused:amenity", { "disused:amenity": "restaurant" }, true],
    ["was:shop", { "was:shop": "bakery" }, true],
    ["abandoned:", { "abandoned:amenity": "cafe" }, true],
    ["demolished:", { "demolished:building": "yes", "demolished:shop": "bakery" }, true],
    ["removed:", { "removed:craft": "plumber" }, true],
    ["a former name is not a closure", { "was:name": "Old name" }, false],
    ["opening_hours=closed", { opening_hours: " Closed " }, true],
    ["an end date passed", { end_date: "2019-06-30" }, true],
    ["an end month passed", { end_date: "2026-11" }, true],
    ["the current year has not ended", { end_date: "2026" }, false],
    ["an end date to come", { end_date: "2099-01-01" }, false],
    ["an end date that isn't one", { end_date: "soon" }, false],
  ])("gone: %s", (_name, tags, gone) => {
    expect(isGone({ amenity: "restaurant", ...tags }, NOW)).toBe(gone);
  });

  test("closed businesses are counted once and left out", () => {
    const reading = read([node(1, { amenity: "cafe", name: "Gone", opening_hours: "closed" }), node(1, { amenity: "cafe", name: "Gone", opening_hours: "closed" }), node(2, { amenity: "cafe", name: "Open" })]);
    expect([reading.closed, reading.listings.map((l) => l.place.name)]).toEqual([["osm:N1"], ["Open"]]);
  });
});

describe("the same business mapped twice", () => {
  test("a point and its building within 80 m are one business with the richer object's identity and both objects' tags", () => {
    const point = node(10, { shop: "bakery", name: "Crème & Crumb", phone: "023 9200 0000", website: "crumb.example", opening_hours: "Mo-Sa 07:00-17:00", email: "hi@crumb.example" });
    const building = { type: "way", id: 20, center: { lat: CENTRE.lat + 20 / 110_540, lon: CENTRE.lng }, tags: { shop: "bakery", name: "CREME AND CRUMB", building: "retail", "addr:street": "Quay Road", "addr:housenumber": "3" } };
    const { listings } = read([building, point]);
    expect(listings).toHaveLength(1);
    expect(listings[0]!.place).toMatchObject({ id: "osm:N10", name: "Crème & Crumb", website: "crumb.example", phone: "023 9200 0000", address: "3 Quay Road" });
  });

  test("two of one name 300 m apart stay two, and so do different names side by side", () => {
    const { listings } = read([node(1, { amenity: "cafe", name: "Bean" }), node(2, { amenity: "cafe", name: "Bean" }, 300), node(3, { amenity: "cafe", name: "Leaf" }, 5)]);
    expect(listings).toHaveLength(3);
  });
});

// ---- Answers and servers ------------------------------------------------------------------

const res = (over: Partial<GatewayResponse>): GatewayResponse => ({ status: 200, body: '{"elements":[]}', retryAfter: 0, host: "h", ...over });
const REMARK = (text: string) => JSON.stringify({ elements: [], remark: text });

describe("reading an answer", () => {
  test.each<[string, GatewayResponse, string]>([
    ["a good answer", res({}), "ok"],
    ["cancelled", res({ status: 0, error: "aborted", body: "" }), "stop interrupted"],
    ["offline", res({ status: 0, error: "offline", body: "" }), "stop offline"],
    ["over 16 MiB", res({ error: "too_large", body: "" }), "stop too_big"],
    ["timed out", res({ status: 0, error: "timeout", body: "" }), "next timeout"],
    ["connection failed", res({ status: 0, error: "network", body: "" }), "next network"],
    ["too many requests", res({ status: 429, retryAfter: 30 }), "wait"],
    ["gateway timeout", res({ status: 504, body: "<html>" }), "next busy"],
    ["a query the server can't read", res({ status: 400, body: "<p>Error</p>" }), "stop bad_response"],
    ["forbidden", res({ status: 403, body: "" }), "next bad_response"],
    ["malformed JSON", res({ body: '{"elements":[' }), "next bad_response"],
    ["no element list", res({ body: '{"version":0.6}' }), "next bad_response"],
    ["out of memory", res({ body: REMARK('runtime error: Query ran out of memory in "query" at line 3.') }), "stop too_big"],
    ["out of time", res({ body: REMARK('runtime error: Query timed out in "query" at line 3 after 26 seconds.') }), "stop too_big"],
    ["rate limited remark", res({ body: REMARK("runtime error: open64: 0 Success /osm3s Dispatcher_Client::request_read_and_idx::rate_limited.") }), "next rate_limited"],
    ["busy dispatcher", res({ body: REMARK("runtime error: open64: 0 Success /osm3s Dispatcher_Client::request_read_and_idx::timeout. The server is probably too busy") }), "next busy"],
    ["a remark that is no error", res({ body: REMARK("runtime remark: Timeout is 30 seconds.") }), "ok"],
  ])("%s", (_name, answer, verdict) => {
    const v = judgeAnswer(answer);
    expect(v.kind === "ok" || v.kind === "wait" ? v.kind : `${v.kind} ${v.code}`).toBe(verdict);
  });
});

async function runScripted(answers: GatewayResponse[], opts: { abortAt?: number; runFor?: number } = {}) {
  const clock = new FakeClock();
  const controller = new AbortController();
  const asked: Array<{ endpoint: number; at: number }> = [];
  const announced: Array<number | null> = [];
  let attempts = 0;
  let outcome: QueryOutcome | null = null;
  const start = clock.now();
  void runOverpass("[out:json];node(1);out;", {
    gateway: async (req: GatewayRequest) => {
      asked.push({ endpoint: req.endpoint, at: clock.now() - start });
      return answers.shift() ?? res({});
    },
    clock,
    signal: controller.signal,
    counted: () => attempts++,
    announce: (u) => announced.push(u === null ? null : u - start),
  }).then((o) => (outcome = o));
  if (opts.abortAt !== undefined) {
    await clock.advance(opts.abortAt);
    controller.abort();
  }
  await clock.advance(opts.runFor ?? 300_000);
  return { asked, announced, attempts, outcome: outcome as QueryOutcome | null };
}

describe("moving between servers", () => {
  const net = res({ status: 0, error: "network", body: "" });
  test.each<[string, GatewayResponse[], number[], string]>([
    ["an overloaded server hands over to the next", [res({ status: 504 })], [0, 1], "ok"],
    ["every server unreachable", [net, net, net], [0, 1, 2], "network"],
    ["the last failure names the outcome", [net, res({ status: 504 }), res({ status: 0, error: "timeout" })], [0, 1, 2], "timeout"],
    ["rate limited remarks everywhere", Array(3).fill(res({ body: REMARK("runtime error: ...::rate_limited.") })), [0, 1, 2], "rate_limited"],
    ["malformed everywhere", Array(3).fill(res({ body: "not json" })), [0, 1, 2], "bad_response"],
    ["too big is not asked again", [res({ body: REMARK("runtime error: Query timed out in \"query\"") })], [0], "too_big"],
    ["a wait that is too long gives up at once", [res({ status: 429, retryAfter: 120 })], [0], "rate_limited"],
    ["a third pause request gives up", Array(3).fill(res({ status: 429, retryAfter: 5 })), [0, 1, 2], "rate_limited"],
  ])("%s", async (_name, answers, endpoints, outcome) => {
    const r = await runScripted(answers);
    expect(r.asked.map((a) => a.endpoint)).toEqual(endpoints);
    expect(r.attempts).toBe(endpoints.length);
    expect(r.outcome!.ok ? "ok" : (r.outcome as { code: string }).code).toBe(outcome);
  });

  test("a 429 pauses for the server's Retry-After (15 s when it gives none), announces the pause and goes on with the next server", async () => {
    const r = await runScripted([res({ status: 429, retryAfter: 30 }), res({ status: 429 })]);
    expect(r.asked).toEqual([{ endpoint: 0, at: 0 }, { endpoint: 1, at: 30_000 }, { endpoint: 2, at: 45_000 }]);
    expect(r.announced).toEqual([30_000, null, 45_000, null]);
    expect(r.outcome!.ok).toBe(true);
  });

  test("cancelling during a pause ends the query at once as interrupted", async () => {
    const r = await runScripted([res({ status: 429, retryAfter: 60 })], { abortAt: 10_000, runFor: 100 });
    expect(r.asked).toHaveLength(1);
    expect(r.outcome).toEqual({ ok: false, code: "interrupted", retryAfter: 0 });
  });

  test("each failure code has the map servers' own text", () => {
    const osm = { provider: "osm" };
    expect(failureText("network", osm).title).toBe("Couldn’t connect");
    expect(failureText("rate_limited", osm).title).toBe("Too many searches in a row");
    expect(failureText("busy", osm).title).toBe("The business listing servers are busy");
    expect(failureText("timeout", osm).title).toBe("The search took too long");
    expect(failureText("too_big", osm).title).toBe("This area is too busy for one query");
    expect(failureText("bad_response", osm).title).toBe("Brindlemoor couldn’t read the answer");
  });
});

describe("discovery from the map", () => {
  function answer(elements: unknown[]): GatewayResponse {
    return res({ body: JSON.stringify({ version: 0.6, elements }) });
  }

  test("keeps the nearest businesses up to the limit, marks the scan truncated and counts closed ones", async () => {
    const elements = [
      ...Array.from({ length: 8 }, (_, i) => node(100 + i, { amenity: "cafe", name: `Café ${i}` }, (8 - i) * 200)),
      node(1, { amenity: "cafe", name: "Gone", end_date: "2001" }),
    ];
    const clock = new FakeClock();
    const running = discoverFromMap({
      categories: ["cafe"], centre: CENTRE, radiusM: 2000, countryCode: "GB", limit: 5, signal: new AbortController().signal, clock,
      gateway: async () => answer(elements), onProgress: () => {},
    });
    await clock.advance(10);
    const result = await running;
    expect([...result.found.values()].map((f) => f.place.name)).toEqual(["Café 7", "Café 6", "Café 5", "Café 4", "Café 3"]);
    expect([result.truncated, result.closed, result.categoriesDone, result.attempts, result.error]).toEqual([true, 1, 1, 1, undefined]);
  });

  test("a failed query is the stopping error with nothing found", async () => {
    const clock = new FakeClock();
    const running = discoverFromMap({
      categories: ["cafe", "gym"], centre: CENTRE, radiusM: 2000, countryCode: "GB", signal: new AbortController().signal, clock,
      gateway: async () => res({ status: 0, error: "offline", body: "" }), onProgress: () => {},
    });
    await clock.advance(10);
    const result = await running;
    expect([result.found.size, result.error, result.attempts]).toEqual([0, { code: "offline", retryAfter: 0 }, 1]);
  });
});

// ---- Records in the workspace ----------------------------------------------------------------

describe("map businesses in the workspace", () => {
  const ctx = { marketId: "mk_1", centre: CENTRE, scanId: "sc_2", now: NOW };
  const mapRecord = (name: string, metresNorth: number, id = 7) => {
    const { listings } = read([node(id, { amenity: "cafe", name, brand: "Bean", "contact:instagram": "bean" }, metresNorth)]);
    return buildBusiness({ place: listings[0]!.place, category: "cafe" }, ctx);
  };

  test("a map record carries the map's facts, no listing facts and its own id form", () => {
    const b = mapRecord("Bean", 10);
    expect(b).toMatchObject({ id: "o-mk_1-osm:N7", source: "osm", rating: null, reviewCount: null, priceLevel: null, osm: { type: "node", id: 7, brand: "Bean", links: { instagram: "https://www.instagram.com/bean" }, fetchedAt: NOW } });
    expect(b.google).toBeUndefined();
    expect(b.googlePlaceId).toBeUndefined();
  });

  function docWith(...records: BusinessRecord[]): WorkspaceDoc {
    const doc = emptyDocument("ws", "W", "en");
    return freezeNew({ ...doc, businesses: Object.fromEntries(records.map((r) => [r.id, r])) as unknown as WorkspaceDoc["businesses"], businessOrder: records.map((r) => r.id) });
  }

  const listed = (over: Partial<BusinessRecord>): BusinessRecord =>
    ({ ...mapRecord("x", 0), id: "g-mk_1-ChIJ00000001", source: "google", osm: undefined, google: { mapsUrl: "m", fetchedAt: 1 }, googlePlaceId: "ChIJ00000001", rating: 4.6, reviewCount: 80, starred: true, notes: [{ id: "n1", text: "call back" }], tags: ["warm"], lead: { stage: "contacted" }, scanIds: ["sc_1"], ...over }) as BusinessRecord;

  test.each([
    ["a listing of the same name 50 m away keeps its data and only gains the scan", 50, true],
    ["one 100 m away is another business", 100, false],
  ])("%s", (_name, metres, lands) => {
    const hosted = listed({ name: "BEAN", location: { lat: CENTRE.lat + metres / 110_540, lng: CENTRE.lng } });
    const doc = docWith(hosted);
    const merged = mergeIntoWorkspace(doc, [mapRecord("Bean", 0)], new IdResolver(), "sc_2");
    if (lands) {
      expect(merged.ids).toEqual([hosted.id]);
      expect(merged.doc.businesses[hosted.id]).toEqual({ ...hosted, scanIds: ["sc_1", "sc_2"] });
    } else {
      expect(merged.ids).toEqual(["o-mk_1-osm:N7"]);
      expect(merged.doc.businesses[hosted.id]).toBe(doc.businesses[hosted.id]);
    }
  });

  test("scanning the map again updates the map's facts and keeps the user's notes, tags, star and lead", () => {
    const first = { ...mapRecord("Bean", 0), starred: true, tags: ["warm"], notes: [{ id: "n1" }], lead: { stage: "won" }, scanIds: ["sc_1"] };
    const again = { ...mapRecord("Bean", 0), phone: "023 9200 0000" };
    const merged = mergeIntoWorkspace(docWith(first), [again], new IdResolver(), "sc_2");
    expect(merged.doc.businesses[first.id]).toMatchObject({ phone: "023 9200 0000", starred: true, tags: ["warm"], notes: [{ id: "n1" }], lead: { stage: "won" }, scanIds: ["sc_1", "sc_2"] });
  });

  test("a listing found later takes over the map record of the same name and keeps what the user added", () => {
    const map = { ...mapRecord("Bean", 0), notes: [{ id: "n1" }], starred: true };
    const hosted = listed({ name: "Bean", location: { ...CENTRE }, starred: false, notes: [], tags: [], lead: null, scanIds: ["sc_3"] });
    const merged = mergeIntoWorkspace(docWith(map), [hosted], new IdResolver(), "sc_3");
    expect(merged.ids).toEqual([map.id]);
    expect(merged.doc.businesses[map.id]).toMatchObject({ source: "google", rating: 4.6, notes: [{ id: "n1" }], starred: true });
  });
});

describe("map businesses scored end to end", () => {
  // f(x) = 100 · (1 − e^(−x^2.25)); W = web importance · 1.33; a missing hours, phone or address adds 0.035, 0.035, 0.02.
  const score = (tags: Record<string, unknown>, category: CategoryId) => {
    const { listings } = read([node(42, tags)], [category]);
    const b = buildBusiness({ place: listings[0]!.place, category }, { marketId: "mk_1", centre: CENTRE, scanId: "sc_1", now: NOW });
    return { f: factScore(b as unknown as ScoredBusiness, { now: NOW, audit: null, weights: defaultScoring.weights }), summary: summaryFor(b as unknown as ScoredBusiness, defaultScoring, null, NOW) };
  };

  test("a detailed dentist without a website: the listing makes its missing site likely real", () => {
    // strength 0.1 + 0.26 + 0.25 + 0.18 = 0.79; eff = 0.79·0.85 + 0.21·0.63 = 0.8038; d = 1.33·0.8038 = 1.069054 → 68.72
    const { f, summary } = score({ amenity: "dentist", name: "Quay Dental", phone: "023 9200 0000", opening_hours: "Mo-Fr 09:00-17:00", "addr:housenumber": "1", "addr:street": "Quay St" }, "dentist");
    expect(f.d).toBeCloseTo(1.069054, 6);
    expect(summary).toMatchObject({ score: 69, scored: true });
  });

  test("a café of a chain, known by its brand, with a bare listing", () => {
    // eff = 0.1·0.85 + 0.9·0.58 = 0.607; d = 0.85·1.33·0.607 + 0.09 = 0.7762135; brand ≠ name: d′ = 0.55·d = 0.426917 → 13.70
    const { f, summary } = score({ amenity: "cafe", name: "Bean Counter Quayside", brand: "Bean Counter Coffee" }, "cafe");
    expect(f.d).toBeCloseTo(0.7762135, 6);
    expect(f.exact).toBeCloseTo(13.698575, 4);
    expect(f.chain).toMatchObject({ label: "Part of a chain" });
    expect(summary.score).toBe(14);
  });
});

describe("the running headline of a map scan", () => {
  const scan = (run: Record<string, unknown>) =>
    ({ phase: "discovering", address: "Portmouth", categories: ["cafe", "gym"], osm: { provider: "osm", attempts: 0, categoriesDone: 0, ...run } }) as unknown as ScanRecord;
  test.each([
    ["before the query is sent", {}, "Finding businesses…"],
    ["while the query runs", { attempts: 1 }, "Finding businesses on OpenStreetMap…"],
    ["while a server's pause runs", { attempts: 1, waitUntil: NOW + 2500 }, "Pausing 3 s because the map server asked for a break…"],
    ["a hosted scan's pause keeps its own words", { provider: "google", waitUntil: NOW + 2500 }, "Pausing 3 s to stay within Brindlemoor’s search limit…"],
  ])("%s", (_name, run, headline) => {
    expect(runningHeadline(scan(run), NOW)).toBe(headline);
  });
});

describe("reading answers off the page's thread", () => {
  type Script = "answers" | "throws" | "silent" | "fails";
  class FakeWorker {
    onmessage: ((e: MessageEvent) => void) | null = null;
    onerror: (() => void) | null = null;
    terminated = false;
    constructor(private readonly script: Script, readonly seen: unknown[]) {
      if (script !== "silent") queueMicrotask(() => this.onmessage?.({ data: { ready: true } } as MessageEvent));
    }
    postMessage(message: { id: number; answer: GatewayResponse; job: AnswerJob }): void {
      this.seen.push(message.id);
      if (this.script === "silent") return;
      const data = this.script === "fails" ? { id: message.id, failed: true } : { id: message.id, verdict: { kind: "ok", value: { listings: [], closed: [], total: 0, elements: -1 } } };
      queueMicrotask(() => this.onmessage?.({ data } as MessageEvent));
    }
    terminate(): void {
      this.terminated = true;
    }
  }

  const job: AnswerJob = { wanted: ["cafe"], countryCode: "GB", now: NOW, centre: CENTRE, limit: 500 };
  const body = res({ body: JSON.stringify({ elements: [node(1, { amenity: "cafe", name: "Bean" })] }) });

  test.each<[string, Script, number]>([
    ["a worker that answers does the reading", "answers", -1],
    ["a worker that cannot start leaves it to the page", "throws", 1],
    ["a worker that reports a failure leaves that answer to the page", "fails", 1],
    ["a worker that never starts is given up after 3 s, and its waiting answers are read here", "silent", 1],
  ])("%s", async (_name, script, elements) => {
    const clock = new FakeClock();
    const seen: unknown[] = [];
    const reader = workerReader(clock, () => {
      if (script === "throws") throw new Error("no workers here");
      return new FakeWorker(script, seen) as unknown as Worker;
    });
    let verdict: Verdict<AnswerReading> | null = null;
    void reader(body, job).then((v) => (verdict = v));
    await clock.advance(3001);
    expect(verdict).toMatchObject({ kind: "ok", value: { elements } });
  });
});
