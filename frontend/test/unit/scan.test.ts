import { describe, expect, test } from "vitest";
import { buildBusiness, IdResolver, mergeIntoWorkspace } from "../../src/scan/businesses.ts";
import { cleanPlace, cleanSearchPage, cleanText, mapsLinkFor, normaliseName, normaliseWebsite } from "../../src/scan/clean.ts";
import { failureCode, parseRetryAfter, placesRequest } from "../../src/scan/backend.ts";
import { readFeatures, PlaceSearch } from "../../src/scan/place-search.ts";
import { CATEGORIES, takesPrecedence, type BusinessRecord } from "../../src/scan/records.ts";
import { categoryTitle, delayText, failureText, stopNote } from "../../src/scan/texts.ts";
import { emptyDocument, freezeNew } from "../../src/store/document.ts";

const GOOD = { id: "ChIJabcdefgh", name: "Harbour Café", location: { lat: 50.8, lng: -1.09 } };

describe("answer cleaning", () => {
  test.each([
    ["id too short", { ...GOOD, id: "abc" }, null],
    ["id with a bad character", { ...GOOD, id: "ChIJ abc defg" }, null],
    ["name only controls", { ...GOOD, name: "\u202e\u0007 " }, null],
    ["latitude out of range", { ...GOOD, location: { lat: 91, lng: 0 } }, null],
    ["longitude not finite", { ...GOOD, location: { lat: 1, lng: Infinity } }, null],
    ["location as strings", { ...GOOD, location: { lat: "1", lng: "2" } }, null],
    ["not an object", "ChIJabcdefgh", null],
  ])("drops an entry: %s", (_name, entry, expected) => {
    expect(cleanPlace(entry)).toBe(expected);
  });

  test("name: direction overrides become spaces, runs collapse, 200 characters", () => {
    expect(cleanPlace({ ...GOOD, name: " Harbour\u202e\tCafé\n\n " })!.name).toBe("Harbour Café");
    expect(cleanPlace({ ...GOOD, name: "x".repeat(250) })!.name).toHaveLength(200);
    expect(cleanText("a".repeat(199) + "😀", 200)).toBe("a".repeat(199) + "😀");
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["address cut to 300", { address: "a".repeat(400) }, { address: "a".repeat(300) }],
    ["city cut to 100", { city: "c".repeat(150) }, { city: "c".repeat(100) }],
    ["postal code kept", { postalCode: "PM1 2AB" }, { postalCode: "PM1 2AB" }],
    ["postal code with a bad end dropped", { postalCode: "PM1-" }, { postalCode: undefined }],
    ["country upper-cased", { country: "gb" }, { country: "GB" }],
    ["country of three letters dropped", { country: "gbr" }, { country: undefined }],
    ["phone kept", { phone: "+44 (1632) 960-100" }, { phone: "+44 (1632) 960-100" }],
    ["phone with four digits dropped", { phone: "+1 234" }, { phone: undefined }],
    ["phone with letters dropped", { phone: "call 01632 960100" }, { phone: undefined }],
    ["phone over 40 characters dropped", { phone: "1".repeat(41) }, { phone: undefined }],
    ["rating rounded", { rating: 4.46 }, { rating: 4.5 }],
    ["rating below 1 dropped", { rating: 0.5 }, { rating: undefined }],
    ["reviews whole", { reviews: 12 }, { reviews: 12 }],
    ["reviews fractional dropped", { reviews: 1.5 }, { reviews: undefined }],
    ["reviews of 100 million dropped", { reviews: 100_000_000 }, { reviews: undefined }],
    ["status known", { status: "closed_temporarily" }, { status: "closed_temporarily" }],
    ["status unknown dropped", { status: "OPEN" }, { status: undefined }],
    ["types: invalid and repeated dropped", { types: ["cafe", "Cafe", "cafe", "bar"] }, { types: ["cafe", "bar"] }],
    ["types: at most 20", { types: Array.from({ length: 25 }, (_, i) => `t${i}`) }, { types: Array.from({ length: 20 }, (_, i) => `t${i}`) }],
    ["primary type invalid dropped", { primaryType: "Café" }, { primaryType: undefined }],
    ["hours: 7 lines of 120", { hours: Array.from({ length: 9 }, () => "h".repeat(130)) }, { hours: Array.from({ length: 7 }, () => "h".repeat(120)) }],
    ["maps link kept", { mapsUrl: "https://maps.google.com/?cid=12" }, { mapsUrl: "https://maps.google.com/?cid=12" }],
    ["maps link with a port replaced", { mapsUrl: "https://maps.google.com:444/?cid=12" }, { mapsUrl: mapsLinkFor(GOOD.id) }],
    ["maps link on another host replaced", { mapsUrl: "https://evil.example/maps" }, { mapsUrl: mapsLinkFor(GOOD.id) }],
    ["maps link over http replaced", { mapsUrl: "http://maps.google.com/?cid=1" }, { mapsUrl: mapsLinkFor(GOOD.id) }],
    ["website normalised", { website: "www.harbour.example/" }, { website: "www.harbour.example" }],
    ["social page kept apart", { website: "https://instagram.com/harbour" }, { website: undefined, socialPage: "https://instagram.com/harbour" }],
  ])("field rule: %s", (_name, extra, expected) => {
    const place = cleanPlace({ ...GOOD, ...extra }) as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(expected)) expect(place[key]).toEqual(value);
  });

  test("an answer: only 20 entries read, repeated ids dropped, bad token dropped", () => {
    const places = Array.from({ length: 25 }, (_, i) => ({ ...GOOD, id: `ChIJplace${String(i).padStart(3, "0")}` }));
    places[1] = { ...places[0]! };
    const page = cleanSearchPage({ places, nextPageToken: "tok with space" })!;
    expect(page.places).toHaveLength(19);
    expect(page.nextPageToken).toBeUndefined();
    expect(cleanSearchPage({ places: [], nextPageToken: "Aa-_+/=.9" })!.nextPageToken).toBe("Aa-_+/=.9");
    expect(cleanSearchPage({ results: [] })).toBeNull();
    expect(cleanSearchPage([])).toBeNull();
  });
});

describe("website normalisation", () => {
  test.each<[unknown, string | null, string?]>([
    ["https://harbour.example/", "https://harbour.example"],
    ["HTTP://Harbour.example/menu", "http://Harbour.example/menu"],
    ["https:\\\\harbour.example", "https://harbour.example"],
    ["https:/harbour.example", "https://harbour.example"],
    ["harbour.example", "harbour.example"],
    ["harbour.example:8080/book", "harbour.example:8080/book"],
    ["//harbour.example", "//harbour.example"],
    ["harbour.example; other.example", "harbour.example"],
    ["\u200bharbour.example\u0000 ", "harbour.example"],
    ["harbour.example/a b\"c'<d>`", "harbour.example/a%20b%22c%27%3Cd%3E%60"],
    ["ftp://harbour.example", null],
    ["javascript:alert(1)", null],
    ["mailto:info@harbour.example", null],
    ["/menu", null],
    ["\\\\harbour.example", null],
    ["localhost", null],
    ["https://user:pw@harbour.example", null],
    ["https://[::1]/", "https://[::1]"],
    ["", null],
    ["   ", null],
    [42, null],
    ["https://www.facebook.com/harbour", null, "https://www.facebook.com/harbour"],
    ["fb.me/harbour", null, "fb.me/harbour"],
    ["youtu.be/abc", null, "youtu.be/abc"],
    ["linktr.ee/harbour", null, "linktr.ee/harbour"],
    ["notfacebook.com", "notfacebook.com"],
  ])("%j → %j", (input, website, socialPage) => {
    const out = normaliseWebsite(input);
    expect(out.website).toBe(website);
    expect(out.socialPage).toBe(socialPage);
  });

  test("a website over 2048 characters is refused", () => {
    expect(normaliseWebsite("https://h.example/" + "a".repeat(2100)).website).toBeNull();
  });
});

describe("names and the merge of older listings", () => {
  test.each([
    ["Café & Bar", "cafe and bar"],
    ["  CAFÉ—BAR!! ", "cafe bar"],
    ["Zoë's Bäckerei", "zoe s backerei"],
  ])("%s → %s", (name, expected) => {
    expect(normaliseName(name)).toBe(expected);
  });

  const centre = { lat: 50.8, lng: -1.09 };
  const metresNorth = (m: number) => ({ lat: centre.lat + m / 111_195, lng: centre.lng });

  function docWithOlder(distance: number) {
    const doc = emptyDocument("ws", "W", "en");
    const older = { id: "osm-node-1", name: "CAFE and Bar", marketId: "mk_1", source: "osm", location: metresNorth(distance), notes: ["called"], tags: ["warm"], starred: true, scanIds: ["sc_old"] };
    return freezeNew({ ...doc, businesses: { [older.id]: older }, businessOrder: [older.id] });
  }

  const record = (id = "ChIJcafebar1") =>
    buildBusiness(
      { place: { id, name: "Café & Bar", location: centre, mapsUrl: "x" }, category: "cafe" },
      { marketId: "mk_1", centre, scanId: "sc_new", now: 1 },
    );

  test.each([
    [50, "osm-node-1"],
    [79, "osm-node-1"],
    [100, "g-mk_1-ChIJcafebar1"],
  ])("an older listing %i m away with the same name → %s", (distance, id) => {
    const doc = docWithOlder(distance);
    const merged = mergeIntoWorkspace(doc, [record()], new IdResolver(), "sc_new");
    expect(merged.ids).toEqual([id]);
    const b = merged.doc.businesses[id] as unknown as BusinessRecord;
    if (id === "osm-node-1") expect([b.notes, b.tags, b.starred, b.scanIds, b.source]).toEqual([["called"], ["warm"], true, ["sc_old", "sc_new"], "google"]);
  });

  test("an older listing of another market is never taken over", () => {
    const doc = docWithOlder(10);
    const other = buildBusiness({ place: { id: "ChIJcafebar1", name: "Café & Bar", location: centre, mapsUrl: "x" }, category: "cafe" }, { marketId: "mk_2", centre, scanId: "s", now: 1 });
    expect(mergeIntoWorkspace(doc, [other], new IdResolver(), "s").ids).toEqual(["g-mk_2-ChIJcafebar1"]);
  });

  test("the same place found again keeps notes, tags, lead and star, gains the scan, and keeps its site only when the website is unchanged", () => {
    const first = { ...record(), notes: ["n"], tags: ["t"], lead: { stage: "called" }, starred: true, website: "a.example", site: { ok: true } };
    const doc = freezeNew({ ...emptyDocument("ws", "W", "en"), businesses: { [first.id]: first }, businessOrder: [first.id] } as never);
    const same = mergeIntoWorkspace(doc, [{ ...record(), website: "a.example" }], new IdResolver(), "sc_2");
    const kept = same.doc.businesses[first.id] as unknown as BusinessRecord;
    expect([kept.notes, kept.tags, kept.lead, kept.starred, kept.scanIds, kept.site, same.added]).toEqual([["n"], ["t"], { stage: "called" }, true, ["sc_new", "sc_2"], { ok: true }, 0]);
    const moved = mergeIntoWorkspace(doc, [{ ...record(), website: "b.example" }], new IdResolver(), "sc_2");
    expect((moved.doc.businesses[first.id] as unknown as BusinessRecord).site).toBeUndefined();
  });

  test("new businesses go to the front of the order, in reverse of their sorted order", () => {
    const doc = freezeNew({ ...emptyDocument("ws", "W", "en"), businesses: { old: { id: "old", name: "Old" } }, businessOrder: ["old"] } as never);
    const merged = mergeIntoWorkspace(doc, [record("ChIJaaaaaaaa"), record("ChIJbbbbbbbb")], new IdResolver(), "s");
    expect(merged.doc.businessOrder).toEqual(["g-mk_1-ChIJbbbbbbbb", "g-mk_1-ChIJaaaaaaaa", "old"]);
  });

  test("a business record from a place: offsets, distance, reviews and the listing facts", () => {
    const place = cleanPlace({ ...GOOD, location: { lat: 50.801, lng: -1.088 }, rating: 4.2, phone: "", internationalPhone: "+44 1632 960100", hours: ["Mon 9-5", "Tue 9-5"], status: "closed_temporarily" })!;
    const b = buildBusiness({ place, category: "cafe" }, { marketId: "mk", centre, scanId: "s", now: 5 });
    expect(Math.round(b.x)).toBe(141);
    expect(Math.round(b.y)).toBe(-111);
    expect(b.distanceKm).toBe(0.18);
    expect([b.reviewCount, b.phone, b.hours, b.google!.status, b.google!.fetchedAt]).toEqual([null, "+44 1632 960100", "Mon 9-5; Tue 9-5", "closed_temporarily", 5]);
    const bare = buildBusiness({ place: cleanPlace(GOOD)!, category: "cafe" }, { marketId: "mk", centre, scanId: "s", now: 5 });
    expect([bare.reviewCount, bare.rating, bare.website, bare.phone]).toEqual([0, null, null, ""]);
  });
});

describe("categories", () => {
  test("18 categories, each in the precedence order once", () => {
    expect(CATEGORIES.map((c) => c.id).sort()).toEqual([...new Set(CATEGORIES.map((c) => c.id))].sort());
    expect(CATEGORIES).toHaveLength(18);
  });

  test.each([
    ["cafe", "restaurant", true],
    ["restaurant", "cafe", false],
    ["chiro", "clinic", true],
    ["clinic", "retail", false],
    ["dentist", "unknown", true],
  ])("%s takes precedence over %s: %s", (a, b, expected) => {
    expect(takesPrecedence(a, b)).toBe(expected);
  });

  test.each([
    [["dentist"], "Dentists"],
    [["dentist", "cafe"], "Dentists & Cafés"],
    [["dentist", "cafe", "gym", "spa"], "Dentists, Cafés +2"],
  ])("title of %j", (cats, title) => {
    expect(categoryTitle(cats)).toBe(title);
  });
});

describe("texts", () => {
  test.each([
    [0, "in 1 min"],
    [61, "in 2 min"],
    [3599, "in 60 min"],
    [3600, "in 1 hour"],
    [3601, "in 2 hours"],
    [14_399, "in 4 hours"],
    [14_400, "tomorrow"],
  ])("delay of %i s → %s", (s, text) => {
    expect(delayText(s)).toBe(text);
  });

  test.each([
    ["rate_limited", 300, "It stopped early: this connection reached its scans for now on Brindlemoor’s server. Re-scan in 5 min to read the rest."],
    ["busy", 0, "It stopped early: Brindlemoor’s server is busy. Re-scan later to read the rest."],
    ["timeout", 0, "It stopped early: the connection to Brindlemoor’s server dropped. Re-scan to read the rest."],
    ["bad_response", 0, "It stopped early: some categories couldn’t be read. Re-scan to read the rest."],
  ])("stop note for %s", (code, after, text) => {
    expect(stopNote(code, after)).toBe(text);
  });

  test("failure texts: ours, another provider's, and the retry delay", () => {
    expect(failureText("rate_limited", { provider: "google", retryAfter: 7200 }).body).toBe("Brindlemoor’s server limits how many searches one connection makes. Retry in 2 hours");
    expect(failureText("timeout", { provider: "overpass" }).title).toBe("The search took too long");
    expect(failureText("too_big", { provider: "overpass" }).title).toBe("This area is too busy for one query");
    expect(failureText("too_big", { provider: "google" }).title).toBe("The scan couldn’t finish");
    expect(failureText("not_configured").title).toBe("Scans aren’t switched on yet");
    expect(failureText("interrupted", { provider: "overpass" }).title).toBe("The scan was interrupted");
  });
});

describe("the hosted call", () => {
  test.each([
    [8, 5000],
    [0.05, 100],
    [2.3456, 2346],
  ])("a radius of %s km is sent as %i m", (km, m) => {
    expect(placesRequest({ lat: 1.123456789, lng: 2 }, km * 1000, "cafe", "xx").radius_m).toBe(m);
  });

  test("the request rounds the centre to 7 decimals and sends the language only when known", () => {
    expect(placesRequest({ lat: 1.123456789, lng: -2.000000049 }, 1000, "cafe", "fr", "tok")).toEqual({ action: "area", lat: 1.1234568, lng: -2, radius_m: 1000, category: "cafe", lang: "fr", pageToken: "tok" });
    expect(placesRequest({ lat: 1, lng: 2 }, 1000, "cafe", "nl").lang).toBeUndefined();
  });

  test.each([
    [{ error: "offline", status: 0 }, "offline"],
    [{ error: "aborted", status: 0 }, "interrupted"],
    [{ error: "rate_limited", status: 429 }, "rate_limited"],
    [{ error: "rate_limited", status: 429, code: "busy" }, "busy"],
    [{ error: "not_configured", status: 503, code: "not_configured" }, "not_configured"],
    [{ error: "bad_request", status: 403 }, "not_allowed"],
    [{ error: "bad_request", status: 401, code: "origin_not_allowed" }, "not_allowed"],
    [{ error: "unavailable", status: 502 }, "busy"],
    [{ error: "bad_request", status: 404 }, "bad_response"],
  ] as const)("failure %j → %s", (outcome, code) => {
    expect(failureCode({ ok: false, retryAfter: 0, ...outcome })).toBe(code);
  });

  test.each([
    ["30", 30],
    ["-5", 0],
    ["100000", 86_400],
    ["soon", 0],
    [null, 0],
  ])("Retry-After %j → %i", (value, s) => {
    expect(parseRetryAfter(value, 0)).toBe(s);
  });
});

describe("place search", () => {
  const feature = (props: Record<string, unknown>, coords: unknown = [-1.09, 50.8]) => ({ geometry: { coordinates: coords }, properties: props });

  test("reads names, cities and secondary lines, and skips regions, bad coordinates and repeats", () => {
    const places = readFeatures({
      features: [
        feature({ osm_type: "R", osm_id: 1, name: "Portmouth", type: "city", state: "Westshire", country: "UK", countrycode: "gb" }),
        feature({ osm_type: "R", osm_id: 2, name: "Westshire", type: "state" }),
        feature({ osm_type: "N", osm_id: 3, housenumber: "12", street: "Quay St", city: "Portmouth", country: "UK" }),
        feature({ name: "No identity", type: "locality" }, [-1.123456789, 50.987654321]),
        feature({ osm_type: "N", osm_id: 4, name: "Off", type: "other" }, [0, 91]),
        feature({ osm_type: "R", osm_id: 5, name: "Portmouth", type: "city", state: "Westshire", country: "UK" }),
        feature({ osm_type: "N", osm_id: 6, type: "other" }),
      ],
    });
    expect(places.map((p) => [p.id, p.name, p.sub, p.city, p.kind, p.countryCode])).toEqual([
      ["osm:R1", "Portmouth", "Westshire, UK", "Portmouth", "city", "GB"],
      ["osm:N3", "12 Quay St", "Portmouth, UK", "Portmouth", "other", ""],
      ["osm:@50.98765,-1.12346", "No identity", "", "", "locality", ""],
    ]);
  });

  test("the cache keeps the newest 200 answers", async () => {
    const sent: string[] = [];
    const search = new PlaceSearch(async (req) => {
      sent.push(req.params.q!);
      return { status: 200, body: '{"features":[]}', retryAfter: 0, host: "h" };
    });
    for (let i = 0; i <= 200; i++) await search.search(`town ${i}`, { lang: "en" });
    await search.search("town 200", { lang: "en" });
    await search.search("town 1", { lang: "en" });
    expect(sent).toHaveLength(201);
    await search.search("town 0", { lang: "en" });
    expect(sent.at(-1)).toBe("town 0");
  });

  test("one character asks nothing; the same query is answered from the cache; a cancel gives an empty list", async () => {
    const sent: Array<Record<string, string>> = [];
    let answer = { status: 200, body: JSON.stringify({ features: [feature({ osm_type: "N", osm_id: 9, name: "Quay" })] }), retryAfter: 0, host: "h" } as { status: number; body: string; retryAfter: number; host: string; error?: string };
    const search = new PlaceSearch(async (req) => {
      sent.push(req.params);
      return answer;
    });
    expect(await search.search(" q ", { lang: "en" })).toEqual([]);
    expect(sent).toHaveLength(0);
    await search.search("Quay", { lang: "en", bias: { lat: 50.801, lng: -1.091 } });
    await search.search("quay ", { lang: "en", bias: { lat: 50.804, lng: -1.094 } });
    expect(sent).toEqual([{ q: "Quay", limit: "7", lang: "en", lat: "50.8010", lon: "-1.0910" }]);
    answer = { ...answer, error: "aborted", status: 0 };
    expect(await search.search("Harbour", { lang: "nl" })).toEqual([]);
    expect(sent[1]!.lang).toBeUndefined();
    answer = { ...answer, error: undefined, status: 429 };
    await expect(search.search("Mill", { lang: "en" })).rejects.toMatchObject({ code: "rate_limited" });
    answer = { ...answer, status: 200, body: "<html>" };
    await expect(search.search("Bridge", { lang: "en" })).rejects.toMatchObject({ code: "unavailable" });
  });
});
