import { foundBy } from "../../src/pages/businesses/drawer.tsx";
import type { Row } from "../../src/store/document.ts";
import { describe, expect, test } from "vitest";
import {
  buildEntry, facetCounts, fold, filterEntries, filterFromQuery, NO_FILTER, sortEntries, websiteState,
  type Business, type Filter, type ListEntry, type WebsiteState,
} from "../../src/pages/businesses/model.ts";
import { addNote, addTag, MAX_TAGS, notesOf, putBackNote, removeNote, removeTag, setStarred } from "../../src/pages/businesses/edits.ts";
import { rankedEntries, rankingOf, rankingProgress } from "../../src/pages/businesses/ranking.ts";
import { webAddress } from "../../src/ui/web-address.ts";
import { visibleRange } from "../../src/ui/VirtualList.tsx";
import { freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";

const collator = new Intl.Collator("en", { sensitivity: "base", numeric: true });

function entry(id: string, over: Partial<ListEntry> = {}): ListEntry {
  return {
    id, name: id, address: "", category: "cafe", score: 50, tier: "medium", confidence: "high", scored: true, distanceKm: 1,
    website: "live", rating: 4, reviews: 10, starred: false, scanIds: ["sc_1"], haystack: id, ...over,
  };
}

// A small market: ranked best first, as scoring hands them over.
const RANKED: ListEntry[] = [
  entry("crêperie", { haystack: fold("Crêperie du Port\n12 quai"), category: "restaurant", score: 81, tier: "high", website: "none", distanceKm: 2.5, rating: null, reviews: 0, starred: true }),
  entry("dentist", { haystack: "smile dental\nrue haute\nfollow-up", category: "dentist", score: 64, tier: "high", website: "down", distanceKm: 0.4, rating: 4.8, reviews: 120, scanIds: ["sc_2"] }),
  entry("cafe-a", { haystack: "cafe a\nrue basse", score: 45, website: "social", distanceKm: null, rating: 3.9, reviews: 4 }),
  entry("cafe-b", { haystack: "cafe b", score: 20, tier: "low", website: "live", distanceKm: 0.4, rating: null, reviews: null }),
  entry("imported", { haystack: "imported shop", category: "retail", score: 0, tier: "low", scored: false, website: "unchecked", distanceKm: 0.1 }),
];

const ids = (list: readonly ListEntry[]) => list.map((e) => e.id);
const f = (over: Partial<Filter>): Filter => ({ ...NO_FILTER, ...over });

describe("filtering the list", () => {
  test.each<[string, Filter, string[]]>([
    ["nothing chosen shows everything in rank order", NO_FILTER, ["crêperie", "dentist", "cafe-a", "cafe-b", "imported"]],
    ["search ignores case and accents", f({ text: "CREPERIE" }), ["crêperie"]],
    ["typed accents match plain text too", f({ text: "café" }), ["cafe-a", "cafe-b"]],
    ["every word must match, in any field", f({ text: "rue dental" }), ["dentist"]],
    ["tags and notes fields are searched as text", f({ text: "follow-up" }), ["dentist"]],
    ["blank search filters nothing", f({ text: "   " }), ["crêperie", "dentist", "cafe-a", "cafe-b", "imported"]],
    ["one category", f({ categories: new Set(["cafe"]) }), ["cafe-a", "cafe-b"]],
    ["two categories add up", f({ categories: new Set(["cafe", "dentist"]) }), ["dentist", "cafe-a", "cafe-b"]],
    ["tier high", f({ tiers: new Set(["high"]) }), ["crêperie", "dentist"]],
    ["tier low leaves out unscored businesses", f({ tiers: new Set(["low"]) }), ["cafe-b"]],
    ["website: none or social", f({ websites: new Set<WebsiteState>(["none", "social"]) }), ["crêperie", "cafe-a"]],
    ["one scan's businesses", f({ scanId: "sc_2" }), ["dentist"]],
    ["starred only", f({ starredOnly: true }), ["crêperie"]],
    ["facets combine", f({ tiers: new Set(["high"]), websites: new Set<WebsiteState>(["down"]), text: "smile" }), ["dentist"]],
    ["nothing matches", f({ text: "plumber" }), []],
  ])("%s", (_name, filter, expected) => {
    expect(ids(filterEntries(RANKED, filter))).toEqual(expected);
  });

  test("a facet's counts ignore its own choice but follow the others", () => {
    const counts = facetCounts(RANKED, f({ categories: new Set(["cafe"]), tiers: new Set(["low"]) }));
    // Categories are counted under the tier filter only: picking another category shows what it adds.
    expect(Object.fromEntries(counts.categories)).toEqual({ cafe: 1 });
    // Tiers are counted under the category filter only; unscored businesses have no tier.
    expect(Object.fromEntries(counts.tiers)).toEqual({ medium: 1, low: 1 });
    expect(Object.fromEntries(counts.websites)).toEqual({ live: 1 });
  });
});

describe("sorting the list", () => {
  test.each<[string, "rank" | "distance" | "rating" | "reviews" | "name", string[]]>([
    ["rank keeps scoring's order", "rank", ["crêperie", "dentist", "cafe-a", "cafe-b", "imported"]],
    // Equal distances keep rank order; a business without a distance goes last.
    ["distance, nearest first", "distance", ["imported", "dentist", "cafe-b", "crêperie", "cafe-a"]],
    // Missing ratings go last even though the order is descending.
    ["rating, best first", "rating", ["dentist", "imported", "cafe-a", "crêperie", "cafe-b"]],
    ["reviews, most first; none (0) before unknown", "reviews", ["dentist", "imported", "cafe-a", "crêperie", "cafe-b"]],
    ["name in collation order", "name", ["cafe-a", "cafe-b", "crêperie", "dentist", "imported"]],
  ])("%s", (_name, key, expected) => {
    expect(ids(sortEntries(RANKED, key, collator))).toEqual(expected);
  });

  test("sorting never reorders the ranked list it was given", () => {
    const before = ids(RANKED);
    sortEntries(RANKED, "name", collator);
    expect(ids(RANKED)).toEqual(before);
  });
});

describe("website state of a record", () => {
  const b = (over: Record<string, unknown>): Business => ({ id: "b", name: "B", ...over });
  test.each<[string, Business, WebsiteState]>([
    ["no website", b({ website: null }), "none"],
    ["blank website", b({ website: "  " }), "none"],
    ["a social page instead", b({ website: null, google: { socialPage: "https://instagram.com/b" } }), "social"],
    ["an older record's social page", b({ website: null, osm: { socialPage: "https://facebook.com/b" } }), "social"],
    ["website never checked", b({ website: "b.example" }), "unchecked"],
    ["homepage loaded", b({ website: "b.example", site: { ok: true } }), "live"],
    ["domain does not resolve", b({ website: "b.example", site: { ok: false, error: "dns" } }), "down"],
    ["server error", b({ website: "b.example", site: { ok: false, error: "http", status: 500 } }), "down"],
    ["403 only refused the checker", b({ website: "b.example", site: { ok: false, error: "http", status: 403 } }), "unchecked"],
    ["429 only refused the checker", b({ website: "b.example", site: { ok: false, error: "http", status: 429 } }), "unchecked"],
    ["an unknown failure says nothing", b({ website: "b.example", site: { ok: false, error: "something_new" } }), "unchecked"],
    ["garbage site record", b({ website: "b.example", site: "yes" }), "unchecked"],
  ])("%s", (_name, business, expected) => {
    expect(websiteState(business)).toBe(expected);
  });

  test("an entry reads odd stored fields as missing", () => {
    const e = buildEntry({ id: "x", name: "X", rating: "4.5", reviewCount: Number.NaN, distanceKm: Infinity, tags: ["vip", 3], scanIds: "sc_1" },
      { score: 10, tier: "low", confidence: "low", scored: true }, "none", () => "");
    expect([e.rating, e.reviews, e.distanceKm, e.scanIds]).toEqual([null, null, null, []]);
    expect(e.haystack).toContain("vip");
  });
});

describe("filters from the address", () => {
  test.each<[string, Partial<Filter>]>([
    ["scan=sc_9", { scanId: "sc_9" }],
    ["tier=high&tier=medium", { tiers: new Set(["high", "medium"]) }],
    ["tier=bogus", {}],
    ["view=opportunities", { tiers: new Set(["high"]) }],
    ["category=dentist", { categories: new Set(["dentist"]) }],
    ["", {}],
  ])("%s", (query, expected) => {
    expect(filterFromQuery(query, NO_FILTER)).toEqual({ ...NO_FILTER, ...expected });
  });
});

describe("ranking a workspace", () => {
  const business = (id: string, over: Record<string, unknown>) => ({ id, name: id, category: "cafe", source: "google", website: null, ...over });
  function doc(): WorkspaceDoc {
    return freezeNew({
      ...validDoc(),
      businesses: {
        far: business("far", { distanceKm: 3 }),
        near: business("near", { distanceKm: 0.2 }),
        file: business("file", { source: "import", distanceKm: 0 }),
      },
      businessOrder: ["file", "far", "near", "missing", "near"],
    });
  }

  test("imported businesses come last, ids without a record or seen twice are skipped", () => {
    const list = rankedEntries(doc());
    expect(list.at(-1)!.id).toBe("file");
    expect(list.at(-1)!.scored).toBe(false);
    expect(ids(list).sort()).toEqual(["far", "file", "near"]);
  });

  test("an unchanged workspace is not ranked again, and an edit rebuilds only the edited entry", () => {
    const d = doc();
    const first = rankedEntries(d);
    expect(rankedEntries(d)).toBe(first);
    const edited = freezeNew(addTag(d, "far", "vip"));
    const second = rankedEntries(edited);
    expect(second).not.toBe(first);
    expect(second.find((e) => e.id === "near")).toBe(first.find((e) => e.id === "near"));
    expect(second.find((e) => e.id === "far")!.haystack).toContain("vip");
  });
});

describe("ranking a large workspace without holding up the page", () => {
  test("the list first comes in the workspace's order, then ranked once scoring has run in the background", async () => {
    const businesses: WorkspaceDoc["businesses"] = {};
    const order: string[] = [];
    for (let i = 0; i < 40; i++) {
      const id = `b${i}`;
      businesses[id] = { id, name: `Shop ${i}`, category: "cafe", source: "google", website: null, distanceKm: 40 - i, rating: 4, reviewCount: i };
      order.push(id);
    }
    const d = freezeNew({ ...validDoc(), businesses, businessOrder: order });
    const first = rankingOf(d, 0);
    expect(first.done).toBe(false);
    expect(ids(first.entries)).toEqual(order);
    expect(first.entries.filter((e) => e.pending).length).toBeGreaterThan(0);
    const before = rankingProgress.value;
    await expect.poll(() => rankingProgress.value, { timeout: 2000 }).toBeGreaterThan(before);
    const last = rankingOf(d, 0);
    expect(last).toMatchObject({ done: true, scored: 40, total: 40 });
    expect(last.entries.some((e) => e.pending)).toBe(false);
    expect(ids(last.entries)).toEqual(ids(rankedEntries(d)));
  });
});

describe("notes, tags and the star", () => {
  const base = () => freezeNew({ ...validDoc(), businesses: { b1: { id: "b1", name: "B", tags: ["VIP"], notes: ["old note"] } }, businessOrder: ["b1"] });
  const note = (text: string, id = "nt_1") => ({ id, at: 1000, text, authorId: "me" });

  test("a note is added first, trimmed, and marks activity; the old document is untouched", () => {
    const before = base();
    const after = addNote(before, "b1", note("  Called, call back Friday  "));
    expect(notesOf(after.businesses.b1!)).toEqual([note("Called, call back Friday"), { id: "#1", at: 0, text: "old note", authorId: "" }]);
    expect(after.businesses.b1!.lastActivityAt).toBe(1000);
    expect(before.businesses.b1!.notes).toEqual(["old note"]);
  });

  test.each<[string, (d: WorkspaceDoc) => WorkspaceDoc]>([
    ["an empty note", (d) => addNote(d, "b1", note("   "))],
    ["a note for a business that is gone", (d) => addNote(d, "nope", note("hi"))],
    ["a tag that only differs in case", (d) => addTag(d, "b1", "vip")],
    ["a blank tag", (d) => addTag(d, "b1", " \t ")],
    ["removing a tag it doesn't have", (d) => removeTag(d, "b1", "other")],
    ["removing a note it doesn't have", (d) => removeNote(d, "b1", "nt_x")],
    ["starring with no change", (d) => setStarred(d, "b1", false)],
    ["a key from the prototype chain", (d) => addTag(d, "__proto__", "x")],
  ])("%s changes nothing", (_name, step) => {
    const d = freezeNew({ ...base(), businesses: { b1: { ...base().businesses.b1!, starred: false } } });
    expect(step(d)).toBe(d);
  });

  test("tags are tidied and bounded", () => {
    const d = addTag(base(), "b1", "  call\u0007 back \n soon ");
    expect(d.businesses.b1!.tags).toEqual(["VIP", "call back soon"]);
    let full: WorkspaceDoc = base();
    for (let i = 0; i < MAX_TAGS + 5; i++) full = addTag(full, "b1", `t${i}`);
    expect((full.businesses.b1!.tags as string[]).length).toBe(MAX_TAGS);
  });

  test("removing a note, a tag, and starring", () => {
    let d = addNote(base(), "b1", note("first"));
    d = removeNote(d, "b1", "#1");
    d = removeTag(d, "b1", "VIP");
    d = setStarred(d, "b1", true);
    expect(notesOf(d.businesses.b1!).map((n) => n.text)).toEqual(["first"]);
    expect(d.businesses.b1!.tags).toEqual([]);
    expect(d.businesses.b1!.starred).toBe(true);
  });

  test("a deleted note put back lands where it was, once, as it was", () => {
    const before = addNote(addNote(base(), "b1", note("first", "nt_1")), "b1", note("second", "nt_2"));
    const raw = before.businesses.b1!.notes as unknown[];
    const after = removeNote(before, "b1", "nt_1");
    const back = putBackNote(after, "b1", raw[1], 1);
    expect(back.businesses.b1!.notes).toEqual(raw);
    expect(putBackNote(back, "b1", raw[1], 1)).toBe(back);
    expect((putBackNote(after, "b1", raw[1], 99).businesses.b1!.notes as unknown[]).at(-1)).toEqual(raw[1]);
  });
});

describe("outside addresses", () => {
  test.each<[string, string | undefined]>([
    ["b.example", "https://b.example/"],
    ["www.b.example/menu", "https://www.b.example/menu"],
    ["http://b.example", "http://b.example/"],
    ["HTTPS://B.example/x", "https://b.example/x"],
    ["//b.example", "https://b.example/"],
    ["b.example:8080/x", "https://b.example:8080/x"],
    ["javascript:alert(1)", undefined],
    ["data:text/html,hi", undefined],
    ["file:///etc/passwd", undefined],
    ["mailto:a@b.example", undefined],
    ["https://user:pw@b.example", undefined],
    ["https://b.example/\nx", undefined],
    ["", undefined],
  ])("%s", (value, expected) => {
    expect(webAddress(value)).toBe(expected);
  });

  test("non-text values are refused", () => {
    expect([webAddress(null), webAddress(42), webAddress({ href: "https://x.example" })]).toEqual([undefined, undefined, undefined]);
  });
});

describe("rows on screen", () => {
  test.each<[string, [number, number, number, number, number], { start: number; end: number }]>([
    ["top of a long list", [5000, 56, 0, 560, 4], { start: 0, end: 15 }],
    ["scrolled to the middle", [5000, 56, 56 * 1000, 560, 4], { start: 996, end: 1015 }],
    ["scrolled past the end (list got shorter)", [10, 56, 56 * 1000, 560, 4], { start: 5, end: 10 }],
    ["empty list", [0, 56, 0, 560, 4], { start: 0, end: 0 }],
    ["shorter than the screen", [3, 56, 0, 560, 4], { start: 0, end: 3 }],
  ])("%s", (_name, [count, h, top, viewport, overscan], expected) => {
    expect(visibleRange(count, h, top, viewport, overscan)).toEqual(expected);
  });
});

describe("found by", () => {
  const scan = (id: string, marketId: string, categories: string[], createdAt: number) => ({ id, marketId, categories, createdAt, title: id }) as unknown as Row;
  test.each<[string, Row[], Array<[string, number]>]>([
    ["one scan", [scan("a", "mk1", ["cafe"], 1)], [["a", 1]]],
    ["three runs of one area and its categories are one line linking the newest", [scan("a", "mk1", ["cafe", "gym"], 1), scan("c", "mk1", ["gym", "cafe"], 3), scan("b", "mk1", ["cafe", "gym"], 2)], [["c", 3]]],
    ["other categories or another area are other lines", [scan("a", "mk1", ["cafe"], 1), scan("b", "mk1", ["gym"], 2), scan("c", "mk2", ["cafe"], 3)], [["a", 1], ["b", 1], ["c", 1]]],
  ])("%s", (_name, scans, lines) => {
    expect(foundBy(scans).map((g) => [g.scan.id, g.count])).toEqual(lines);
  });
});
