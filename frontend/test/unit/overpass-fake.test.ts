import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { REMARK_TIMEOUT, startOverpass, type FakeOverpass, type OsmElement } from "../../../tools/fakes/overpass.mjs";

// The fake stands in for the real server in the scan's tests, so its
// evaluator must give the answers the real one gives to the queries the
// program sends, and its failures must look like the real ones.

const LAT = 51.5;
const LON = -0.12;
const EARTH_RADIUS_M = 6_371_000;

/** The point `metres` from the centre along a great circle with the given bearing. */
function from(bearingDeg: number, metres: number): { lat: number; lon: number } {
  const rad = Math.PI / 180;
  const d = metres / EARTH_RADIUS_M;
  const lat1 = LAT * rad;
  const b = bearingDeg * rad;
  const lat2 = Math.asin(Math.sin(lat1) * Math.cos(d) + Math.cos(lat1) * Math.sin(d) * Math.cos(b));
  const lon2 = LON * rad + Math.atan2(Math.sin(b) * Math.sin(d) * Math.cos(lat1), Math.cos(d) - Math.sin(lat1) * Math.sin(lat2));
  return { lat: lat2 / rad, lon: lon2 / rad };
}

const node = (id: number, at: { lat: number; lon: number }, tags?: Record<string, string>): OsmElement => ({ type: "node", id, ...at, ...(tags ? { tags } : {}) });
const area = (type: "way" | "relation", id: number, center: { lat: number; lon: number } | undefined, tags: Record<string, string>): OsmElement => ({
  type,
  id,
  ...(center ? { center } : {}),
  tags,
});
const HERE = from(0, 0);
const NEAR = from(45, 100);

const ELEMENTS: OsmElement[] = [
  area("relation", 20, NEAR, { amenity: "dentist", name: "Dental Group" }),
  area("relation", 21, from(0, 2500), { amenity: "dentist", name: "Far Dental" }),
  area("way", 12, undefined, { shop: "beauty", beauty: "spa", name: "No Centre Spa" }),
  area("way", 11, NEAR, { shop: "beauty", name: "Nails Only" }),
  area("way", 10, NEAR, { shop: "beauty", beauty: "spa", name: "Day Spa" }),
  node(1, HERE, { amenity: "dentist", name: "Tooth & Co" }),
  node(2, from(0, 1999.5), { amenity: "restaurant", name: "North Inside" }),
  node(3, from(0, 2000.5), { amenity: "restaurant", name: "North Outside" }),
  node(40, from(90, 1999.5), { amenity: "restaurant", name: "East Inside" }),
  node(41, from(90, 2000.5), { amenity: "restaurant", name: "East Outside" }),
  node(4, NEAR, { amenity: "cafe", brand: "Beanery" }),
  node(5, NEAR, { amenity: "cafe" }),
  node(6, NEAR, { amenity: "cafes", name: "Plural" }),
  node(7, NEAR, { amenity: "Cafe", name: "Capital" }),
  node(8, NEAR, { amenity: "cafe", shop: "beauty", beauty: "spa", name: "Both Kinds" }),
  node(9, NEAR, { amenity: "cafe", "name:en": "English Only" }),
  node(13, NEAR, { amenity: "cafe", name: "" }),
  node(30, HERE),
  node(31, NEAR, { amenity: "dentist", name: 'Smith "The Tooth" Dental\\Clinic' }),
];

const AROUND = `(around:2000,${LAT.toFixed(7)},${LON.toFixed(7)})`;
const PROGRAM_QUERY = (out: string) => `[out:json][timeout:35];
(
nwr["amenity"~"^(dentist|restaurant|cafe)$"][~"^(name|brand)$"~"."]${AROUND};
nwr["shop"="beauty"]["beauty"="spa"][~"^(name|brand)$"~"."]${AROUND};
);
${out};`;

let fake: FakeOverpass;
const interpreter = () => `${fake.url}/api/interpreter`;
const post = (query: string, init: RequestInit = {}) =>
  fetch(interpreter(), { method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: new URLSearchParams({ data: query }).toString(), ...init });
const idsOf = (body: { elements: Array<{ type: string; id: number }> }) => body.elements.map((e) => `${e.type}/${e.id}`);

beforeAll(async () => {
  fake = await startOverpass({ elements: ELEMENTS });
});
afterAll(() => fake.close());
beforeEach(() => {
  fake.script.failures = [];
  fake.script.statusFails = false;
  fake.script.statusHangs = false;
  fake.calls.length = 0;
});

describe("the fake Overpass evaluator", () => {
  test.each([
    ["the program's union: named dentists, restaurants and cafés, and named spa beauty shops, once each", PROGRAM_QUERY("out tags center 5000"),
      ["node/1", "node/2", "node/4", "node/8", "node/31", "node/40", "way/10", "relation/20"]],
    ["around includes a point 0.5 m inside its radius and leaves one 0.5 m outside, north and east", `[out:json];node["amenity"="restaurant"]${AROUND};out;`,
      ["node/2", "node/40"]],
    ["a way or relation is where its centre is; one without a centre is nowhere", `[out:json];nwr["name"~"Spa$|Dental$|Group$"]${AROUND};out center;`,
      ["way/10", "relation/20"]],
    ["an anchored regex matches the whole value, case-sensitively", `[out:json];node["amenity"~"^(cafe)$"];out;`, ["node/4", "node/5", "node/8", "node/9", "node/13"]],
    ["an unanchored regex matches part of the value", `[out:json];node["amenity"~"caf"];out;`, ["node/4", "node/5", "node/6", "node/8", "node/9", "node/13"]],
    ["a key filter needs the key", `[out:json];nwr["brand"];out;`, ["node/4"]],
    ["a key-regex filter needs one tag whose key and value both match", `[out:json];node["amenity"="cafe"][~"^(name|brand)$"~"."];out;`, ["node/4", "node/8"]],
    ["every filter of a statement must hold", `[out:json];nwr["shop"="beauty"]["beauty"="spa"]${AROUND};out center;`, ["node/8", "way/10"]],
    ["a union lists an element found twice once", `[out:json];(node["amenity"="cafe"];node["shop"="beauty"];);out;`, ["node/4", "node/5", "node/8", "node/9", "node/13"]],
    ["the type word limits the kind of element", `[out:json];way["shop"="beauty"];out;`, ["way/10", "way/11", "way/12"]],
    ["out's limit keeps the first of nodes, ways, relations by id", PROGRAM_QUERY("out tags center 3"), ["node/1", "node/2", "node/4"]],
    ["quoted strings unescape \\\" and \\\\", String.raw`[out:json];node["name"="Smith \"The Tooth\" Dental\\Clinic"];out;`, ["node/31"]],
  ])("%s", async (_name, query, ids) => {
    const res = await post(query);
    expect(res.status).toBe(200);
    expect(idsOf(await res.json())).toEqual(ids);
  });

  test("the answer has the real server's shape: nodes with lat/lon, ways with a centre, no tags key on an untagged node", async () => {
    const res = await post(`[out:json][timeout:25];(node(around:1,${LAT},${LON});way["name"="Day Spa"];);out tags center;`);
    expect(res.headers.get("content-type")).toBe("application/json");
    const body = await res.json();
    expect(Object.keys(body)).toEqual(["version", "generator", "osm3s", "elements"]);
    expect([body.version, Object.keys(body.osm3s)]).toEqual([0.6, ["timestamp_osm_base", "copyright"]]);
    expect(body.elements).toEqual([
      { type: "node", id: 1, lat: HERE.lat, lon: HERE.lon, tags: { amenity: "dentist", name: "Tooth & Co" } },
      { type: "node", id: 30, lat: HERE.lat, lon: HERE.lon },
      { type: "way", id: 10, center: NEAR, tags: { shop: "beauty", beauty: "spa", name: "Day Spa" } },
    ]);
  });

  test.each([
    ["a query that is not [out:json]", `[out:xml];node["a"];out;`, "line 1: parse error"],
    ["a query without settings", `node["a"];out;`, "line 1: parse error"],
    ["an unterminated string", `[out:json];\nnode["amenity"="cafe];out;`, "line 2: parse error"],
    ["an unknown statement", `[out:json];nodes["a"];out;`, "line 1: parse error"],
    ["a missing semicolon", `[out:json];node["a"] out;`, "line 1: parse error: ';' expected"],
    ["an invalid regex", `[out:json];node["a"~"("];out;`, "line 1: static error: Invalid regular expression"],
    ["a latitude off the globe", `[out:json];node(around:10,91,0);out;`, "line 1: static error: For the attribute &quot;lat&quot;"],
    ["an empty query", "", "encoding error"],
  ])("%s is refused with 400 and the real error page", async (_name, query, fragment) => {
    const res = await post(query);
    expect(res.status).toBe(400);
    expect(await res.text()).toContain(`<strong style="color:#FF0000">Error</strong>: ${fragment}`);
  });
});

describe("the fake Overpass transport", () => {
  test("takes the query form-encoded in a POST (spaces as '+') or a GET, and logs each call", async () => {
    const query = `[out:json]; node["name"="Tooth & Co"]; out;`;
    const posted = await post(query, { headers: { "Content-Type": "application/x-www-form-urlencoded", "User-Agent": "Brindlemoor-test" } });
    const got = await fetch(`${interpreter()}?data=${encodeURIComponent(query)}`);
    expect([idsOf(await posted.json()), idsOf(await got.json())]).toEqual([["node/1"], ["node/1"]]);
    expect(fake.calls.map(({ method, query: q, contentType, userAgent }) => ({ method, q, contentType, userAgent }))).toEqual([
      { method: "POST", q: query, contentType: "application/x-www-form-urlencoded", userAgent: "Brindlemoor-test" },
      { method: "GET", q: query, contentType: "", userAgent: "node" },
    ]);
  });

  test.each([
    ["another method", () => fetch(interpreter(), { method: "PUT", body: "data=x" }), 405],
    ["a body over the limit", () => fetch(interpreter(), { method: "POST", body: "data=" + "x".repeat(300_000) }), 413],
    ["broken percent escapes", () => fetch(interpreter(), { method: "POST", body: "data=%ZZ%E2%28" }), 400],
  ])("%s is answered, and the fake goes on answering", async (_name, send, status) => {
    expect((await send()).status).toBe(status);
    expect((await post(`[out:json];node["brand"];out;`)).status).toBe(200);
  });

  test("the status page answers like the real one, or drops the connection, or hangs", async () => {
    const ok = await fetch(`${fake.url}/api/status`);
    expect(await ok.text()).toMatch(/^Connected as: 2130706433\nCurrent time: .+\nAnnounced endpoint: none\nRate limit: 2\n2 slots available now\.\n/);
    fake.script.statusFails = true;
    await expect(fetch(`${fake.url}/api/status`)).rejects.toThrow();
    fake.script.statusFails = false;
    fake.script.statusHangs = true;
    await expect(fetch(`${fake.url}/api/status`, { signal: AbortSignal.timeout(200) })).rejects.toThrow(/abort|timeout/i);
  });
});

describe("the fake Overpass failures", () => {
  const QUERY = `[out:json];node["brand"];out;`;

  test.each([
    ["429 with Retry-After", { status: 429, retryAfter: 30 }, 429, "30", "rate_limited"],
    ["504 from the front server, without Retry-After", { status: 504 }, 504, null, "Gateway Timeout"],
  ])("%s, then the next call is answered", async (_name, failure, status, retryAfter, fragment) => {
    fake.script.failures = [failure];
    const failed = await post(QUERY);
    expect([failed.status, failed.headers.get("retry-after"), failed.headers.get("content-type")]).toEqual([status, retryAfter, "text/html; charset=utf-8"]);
    expect(await failed.text()).toContain(fragment);
    expect(idsOf(await (await post(QUERY)).json())).toEqual(["node/4"]);
  });

  test("a remark answers 200 with valid JSON, no elements and the remark", async () => {
    fake.script.failures = [{ remark: REMARK_TIMEOUT }];
    const res = await post(QUERY);
    const body = await res.json();
    expect([res.status, body.elements, body.remark, body.version]).toEqual([200, [], REMARK_TIMEOUT, 0.6]);
  });

  test("a drop ends the connection without an answer", async () => {
    fake.script.failures = [{ drop: true }];
    await expect(post(QUERY)).rejects.toThrow();
  });

  test("a huge answer is valid JSON of more than 16 MiB, sent without a length", async () => {
    fake.script.failures = [{ huge: true }];
    const res = await post(QUERY);
    expect([res.status, res.headers.get("content-length")]).toEqual([200, null]);
    const text = await res.text();
    expect(Buffer.byteLength(text)).toBeGreaterThan(16_777_216);
    expect(JSON.parse(text).elements.length).toBeGreaterThan(0);
  });

  test("a malformed answer is 200 with JSON that does not parse", async () => {
    fake.script.failures = [{ malformed: true }];
    const res = await post(QUERY);
    expect(res.status).toBe(200);
    await expect(res.json()).rejects.toThrow(SyntaxError);
  });

  test("a stalled answer sends part of the body first and the rest later", async () => {
    const whole = await (await post(QUERY)).text();
    fake.script.failures = [{ stallMs: 50 }];
    const reader = (await post(QUERY)).body!.getReader();
    const decoder = new TextDecoder();
    const first = decoder.decode((await reader.read()).value);
    expect(first.length).toBeLessThan(whole.length);
    let rest = "";
    for (let r = await reader.read(); !r.done; r = await reader.read()) rest += decoder.decode(r.value, { stream: true });
    expect(first + rest).toBe(whole);
  });
});
