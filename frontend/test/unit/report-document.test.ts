import { inkOf } from "../../src/export/brand.tsx";
import { h } from "preact";
import { describe, expect, test } from "vitest";
import { renderMarkup } from "../../src/export/render.ts";
import { TIER_COLOURS } from "../../src/export/svg/colours.ts";
import { TierMap, type MapDot } from "../../src/export/svg/map.tsx";
import { lang as interfaceLang, type Lang } from "../../src/i18n/i18n.ts";
import { exportReportHtml } from "../../src/report/document/export.ts";
import { ReportDocument } from "../../src/report/document/ReportDocument.tsx";
import type { MarketStats, ReportRecord } from "../../src/report/types.ts";
import type { MarketRecord } from "../../src/scan/records.ts";
import { ACCENTS } from "../../src/store/branding.ts";
import { HOSTILE_NAME, market, marketStats, POINTS, report } from "./report-fixture.ts";

interface Parts {
  report?: Partial<ReportRecord>;
  market?: Partial<MarketRecord> | null;
  stats?: Partial<MarketStats>;
  lang?: Lang;
}

const props = (p: Parts = {}) => ({
  report: report(p.report),
  market: p.market === null ? null : market(p.market),
  stats: marketStats(p.stats),
  lang: p.lang ?? "en",
  now: Date.UTC(2025, 5, 1),
});
const page = (p: Parts = {}) => exportReportHtml(props(p));
const doc = (p: Parts = {}) => renderMarkup(h(ReportDocument, props(p)));
/** The text a reader sees: tags dropped, entities read, white space collapsed. */
const words = (html: string) =>
  html.replace(/<style>[\s\S]*?<\/style>|<title>[\s\S]*?<\/title>/g, " ").replace(/<[^>]*>/g, " ").replace(/&lt;/g, "<").replace(/&quot;/g, '"').replace(/&amp;/g, "&").replace(/\s+/g, " ");

const ELEMENTS = new Set([
  "html", "head", "meta", "title", "style", "body", "article", "section", "div", "footer", "h1", "h2", "p", "strong", "span", "a",
  "ul", "li", "table", "thead", "tbody", "tr", "th", "td", "svg", "g", "rect", "circle", "path", "line", "text",
]);

describe("document safety", () => {
  const hostile: Parts = {
    report: {
      preparedFor: "<b>Boss</b> & Co",
      title: "Q3 </title><script>alert(1)</script>",
      branding: { whiteLabel: true, agencyName: "Acme </style><script>alert(2)</script>", logoText: `A"B' onload="x`, accent: "red;background:url(https://evil.example/x)" },
      sections: report().sections.map((s) => ({ ...s, title: `${s.title} <i>`, ai: { source: "<svg onload=alert(3)>" } })),
    },
  };

  test("outside texts reach the page only as text: no script, no element or handler of theirs, no style they wrote", () => {
    const html = page(hostile);
    expect(html).not.toMatch(/<script/i);
    expect(html.match(/<\/style>/g)).toHaveLength(1);
    const tags = [...html.matchAll(/<([a-zA-Z][\w-]*)([^>]*)>/g)];
    expect(tags.map((m) => m[1]!.toLowerCase()).filter((name) => !ELEMENTS.has(name))).toEqual([]);
    expect(tags.filter((m) => /\son\w+\s*=/i.test(m[2]!)).map((m) => m[0])).toEqual([]);
    expect(html).not.toContain("evil.example");
    expect(html).toMatch(/<head><meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:"\/?>/);

    const text = words(html);
    for (const shown of [HOSTILE_NAME, "Prepared for <b>Boss</b> & Co", "Acme </style><script>alert(2)</script>", `A"B' onload="x`, "AI-generated · <svg onload=alert(3)>", "01 Executive summary <i>"]) {
      expect(text).toContain(shown);
    }
  });

  test.each([
    ["a bad accent gives way to the default", "red;background:url(x)", "#007aff"],
    ["an accent in capitals is used as it is meant", "#5856D6", "#5856d6"],
    ["a missing accent is the default", undefined, "#007aff"],
  ])("%s", (_name, accent, used) => {
    const html = doc({ report: { branding: { whiteLabel: true, agencyName: "Harbour Web", accent } } });
    expect(html).toContain(`<rect width="100" height="2" fill="${used}"></rect>`);
    // The mark carries white letters, so it takes the accent's ink.
    expect(html).toContain(`background-color:${inkOf(used)};`);
  });
});

describe("the map", () => {
  const map = (dots: readonly MapDot[], radiusM: number | null = 1500) =>
    renderMarkup(h(TierMap, { dots, radiusM, scaleLabel: (m: number) => `${m} m`, label: "Map" }));
  const dotsOf = (html: string, tier: keyof typeof TIER_COLOURS) => {
    const group = new RegExp(`<g fill="${TIER_COLOURS[tier]}"[^>]*>(.*?)</g>`).exec(html)?.[1] ?? "";
    return [...group.matchAll(/<circle cx="([^"]+)" cy="([^"]+)" r="([^"]+)"><title>([^<]*)<\/title><\/circle>/g)];
  };

  test("one dot per business with coordinates, in its tier's colour, low drawn first and high last", () => {
    const finite = POINTS.filter((p) => Number.isFinite(p.x));
    const html = map([...POINTS, { ...POINTS[0]!, id: "inf", x: Infinity }]);
    expect(dotsOf(html, "high")).toHaveLength(4);
    expect(dotsOf(html, "medium")).toHaveLength(4);
    expect(dotsOf(html, "low")).toHaveLength(3);
    expect(html.match(/<circle /g)).toHaveLength(finite.length + 1);
    const at = (tier: keyof typeof TIER_COLOURS) => html.indexOf(`<g fill="${TIER_COLOURS[tier]}"`);
    expect(at("low")).toBeLessThan(at("medium"));
    expect(at("medium")).toBeLessThan(at("high"));
    expect(Number(dotsOf(html, "high")[0]![3])).toBeGreaterThan(Number(dotsOf(html, "medium")[0]![3]));
    expect(dotsOf(html, "high").map((m) => m[4])).toContain("Quayside Dental · 81");
    expect(html).not.toContain("No Coordinates Dental");
  });

  test("with every business placed, the dots per tier are the report's tier counts", () => {
    const stats = marketStats({ points: POINTS.slice(0, 11), total: 11, tiers: { high: 4, medium: 4, low: 3 } });
    const html = doc({ stats });
    const cover = html.slice(0, html.indexOf("doc-body"));
    for (const tier of ["high", "medium", "low"] as const) expect(dotsOf(cover, tier)).toHaveLength(stats.tiers[tier]);
    expect(words(cover)).toContain("High opportunity 4 Medium 4 Low 3");
    expect(words(cover)).not.toContain("without coordinates");
  });

  test("the legend counts every business and says how many aren't on the map", () => {
    const text = words(doc());
    expect(text).toContain("High opportunity 4 Medium 4 Low 4 1 business without coordinates isn’t on the map.");
  });

  test("a scan area gets its radius circle and centre mark; an imported list gets neither", () => {
    expect(map(POINTS, 1500)).toContain('<circle cx="0" cy="0" r="1500"');
    expect(map(POINTS, 1500)).toContain("<path ");
    const imported = doc({ stats: { source: "import", osm: marketStats().osm }, market: { source: "import" } });
    expect(imported).not.toContain('<circle cx="0" cy="0"');
    expect(imported).not.toContain("<path ");
  });

  test("the tier colours are unlike every accent a brand can pick", () => {
    for (const tier of Object.values(TIER_COLOURS)) for (const accent of ACCENTS) expect(labDistance(tier, accent), `${tier} ${accent}`).toBeGreaterThan(30);
  });
});

describe("the document", () => {
  test("the brand: the agency's when white-labelled with a name, else the program's", () => {
    const brand = (branding: ReportRecord["branding"]) => words(doc({ report: { branding } })).slice(0, 40).trim();
    expect(brand({ whiteLabel: true, agencyName: "Harbour Web", logoText: "HW" })).toMatch(/^HW Harbour Web /);
    expect(brand({ whiteLabel: true, agencyName: "Harbour Web" })).toMatch(/^HW Harbour Web /);
    expect(brand({ whiteLabel: true, agencyName: " ", logoText: "HW" })).toMatch(/^BM Brindlemoor /);
    expect(brand({ whiteLabel: false, agencyName: "Harbour Web", logoText: "HW" })).toMatch(/^BM Brindlemoor /);
  });

  test("enabled sections only, numbered from 01; bodies split into paragraphs at blank lines", () => {
    const sections = report().sections.map((s, i) => ({ ...s, enabled: i % 2 === 0, body: i === 0 ? "One\n\nTwo\r\n\r\nThree\nstill three" : s.body }));
    const html = doc({ report: { sections } });
    expect([...html.matchAll(/<span class="doc-num">(\d+)<\/span> ([^<]+)<\/h2>/g)].map((m) => `${m[1]} ${m[2]}`)).toEqual([
      "01 Executive summary", "02 Market map", "03 Business density", "04 SEO recommendations", "05 Strategic recommendations",
    ]);
    expect(html).toContain("<p>One</p></div><p>Two</p><p>Three\nstill three</p>");
  });

  test.each<[string, Partial<MarketStats>, Partial<MarketRecord>, string[], string[]]>([
    [
      "OpenStreetMap", {}, {},
      ["Harbour Street, Portsmouth · 1.5 km radius · 12 businesses analyzed", "No opening hours listed", "Social page only 1 · 8%", "No HTTPS (checked sites) 40%",
        "Figures are computed from public business listings and homepage checks; ratings, reviews and search rankings aren’t included. Business data © OpenStreetMap contributors"],
      ["Competitor Rating", "Avg rating", "Google"],
    ],
    [
      "Google", { source: "google" }, { unit: "mi" },
      ["1.5 km (0.9 mi) radius", "with their ratings and review counts", "Listings and map positions from Google Maps."],
      ["OpenStreetMap", "Competitor Rating"],
    ],
    [
      "an imported list", { source: "import" }, { source: "import", address: "" },
      ["Portsmouth · 12 businesses analyzed", "Figures are computed from your imported business list"],
      ["km radius", "OpenStreetMap"],
    ],
    [
      "sample data",
      {
        source: "sample", osm: undefined, avgRating: 4.25, inMapPack: 3, withWebsite: 9, unclaimed: 2, slowSites: 6,
        topThreats: [{ id: "t1", name: "Big Smile Co", rating: null, reviewCount: 1234, localSeo: 80, threat: 91 }],
      },
      { source: "sample" },
      ["4.3★ Avg rating", "75% Not in map pack", "Competitor Rating Reviews Local SEO Strength Big Smile Co — 1,234 80", "Missing from map pack 75%", "Slow mobile site 50%", "Figures are computed from scan data."],
      ["No opening hours listed", "Social page only", "OpenStreetMap"],
    ],
  ])("%s: figures, foot line and data note", (_name, stats, marketPart, shown, absent) => {
    const html = doc({ stats, market: marketPart });
    const text = words(html);
    for (const s of shown) expect(text).toContain(s);
    for (const s of absent) expect(text).not.toContain(s);
    expect(html.includes('href="https://www.openstreetmap.org/copyright"')).toBe(!stats.source);
  });

  test("the report's language rules its texts, numbers and date, whatever the interface's", () => {
    try {
      interfaceLang.value = "en";
      const french = words(doc({ lang: "fr", stats: { source: "sample", osm: undefined, avgRating: 4.25, inMapPack: 3 } }));
      expect(french).toContain("Rapport de marché local");
      expect(french).toContain("Préparé pour Harbour Dental Group · 5 mars 2025");
      expect(french).toContain("4,3★");
      expect(french).toContain("Forte opportunité 4 Moyen 4 Faible 4");
      expect(french).toContain("12 entreprises analysées");
      interfaceLang.value = "fr";
      expect(words(doc({ lang: "en" }))).toContain("Prepared for Harbour Dental Group · March 5, 2025");
    } finally {
      interfaceLang.value = "en";
    }
  });

  test("a report whose market is gone still renders, with nothing made up", () => {
    const stats = { total: 0, points: [], scores: [], tiers: { high: 0, medium: 0, low: 0 }, byCategory: [], byNeighborhood: [], topOpportunities: [] };
    const text = words(doc({ market: null, stats }));
    expect(text).toContain("0 businesses analyzed");
    expect(text).not.toContain("km radius");
    expect(text).not.toContain("NaN");
  });
});

function labDistance(a: string, b: string): number {
  const lab = (hex: string) => {
    const [r, g, bl] = [1, 3, 5].map((i) => Number.parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    const f = (t: number) => (t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116);
    const [x, y, z] = [(r! * 0.4124 + g! * 0.3576 + bl! * 0.1805) / 0.95047, r! * 0.2126 + g! * 0.7152 + bl! * 0.0722, (r! * 0.0193 + g! * 0.1192 + bl! * 0.9505) / 1.08883];
    return [116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))];
  };
  const [p, q] = [lab(a), lab(b)];
  return Math.hypot(p[0]! - q[0]!, p[1]! - q[1]!, p[2]! - q[2]!);
}
