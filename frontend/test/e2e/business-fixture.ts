import { offsetFrom } from "../../src/scan/clean.ts";
import { emptyDocument, type WorkspaceDoc } from "../../src/store/document.ts";

const CATEGORIES = ["dentist", "restaurant", "cafe", "salon", "plumber", "bakery"] as const;
const CENTRE = { lat: 45.76, lng: 4.83 };
const STREETS = ["Quai de la Pêcherie", "Rue Mercière", "Cours Lafayette", "Place Bellecour", "Rue Garibaldi"];

/**
 * A workspace as a finished scan leaves it: one market, one scan and `count`
 * businesses found by it, with every kind of website and listing the list
 * has to show. Deterministic, so tests can name businesses by index.
 */
export function scannedWorkspace(id: string, count: number, now = Date.now()): WorkspaceDoc {
  const doc = emptyDocument(id, "Main", "en");
  const marketId = "mk_lyon";
  const scanId = "sc_lyon";
  const businesses: WorkspaceDoc["businesses"] = {};
  const order: string[] = [];
  for (let i = 0; i < count; i++) {
    const category = CATEGORIES[i % CATEGORIES.length]!;
    const bid = `g-${marketId}-place${String(i).padStart(5, "0")}`;
    const kind = i % 5; // 0 no website, 1 social page, 2 loads, 3 down, 4 not checked
    const website = kind === 0 || kind === 1 ? null : `www.shop${i}.example`;
    // Spread around the centre, as a scan finds them, with x/y worked out the scan's way.
    const location = { lat: CENTRE.lat + ((i % 50) - 25) * 0.0004, lng: CENTRE.lng + (((i * 7) % 37) - 18) * 0.0006 };
    const { x, y } = offsetFrom(CENTRE, location);
    const site =
      kind === 2 ? { checkedAt: now, url: `https://${website}/`, finalUrl: `https://${website}/`, ok: true, status: 200, https: i % 4 !== 0, certValid: true, responseMs: 400 + (i % 7) * 600, bytes: 90_000, truncated: false, title: `Shop ${i}`, description: i % 3 === 0, viewport: i % 2 === 0, generator: "", copyrightYear: 2018 + (i % 8), booking: [], social: [] }
      : kind === 3 ? { checkedAt: now, url: `https://${website}/`, finalUrl: "", ok: false, error: "dns", status: 0, https: false, certValid: false, responseMs: 0, bytes: 0, truncated: false, title: "", description: false, viewport: false, generator: "", copyrightYear: 0, booking: [], social: [] }
      : undefined;
    businesses[bid] = {
      id: bid,
      name: `${category === "cafe" ? "Café" : category[0]!.toUpperCase() + category.slice(1)} ${i}`,
      category,
      marketId,
      address: `${(i % 90) + 1} ${STREETS[i % STREETS.length]}, Lyon`,
      neighborhood: "Lyon",
      location,
      x,
      y,
      distanceKm: Math.round(((i * 37) % 480) + 10) / 100,
      phone: i % 6 === 5 ? "" : `04 72 ${String(10 + (i % 90)).padStart(2, "0")} ${String(i % 100).padStart(2, "0")} 00`,
      website,
      rating: i % 7 === 6 ? null : Math.round((3 + ((i * 13) % 20) / 10) * 10) / 10,
      reviewCount: i % 7 === 6 ? 0 : (i * 29) % 400,
      reviewVelocity: null, priceLevel: null, yearsInBusiness: null,
      hours: i % 4 === 3 ? "" : "Monday: 9:00 AM – 6:00 PM; Tuesday: 9:00 AM – 6:00 PM",
      web: null, profile: null, seo: null, social: null, sentiment: null, threat: null, lead: null,
      factors: {},
      starred: false,
      tags: [],
      notes: [],
      discoveredAt: now,
      lastActivityAt: now,
      scanIds: [scanId],
      source: "google",
      google: {
        mapsUrl: `https://www.google.com/maps/place/?q=place_id:place${i}`,
        ...(kind === 1 ? { socialPage: `https://www.instagram.com/shop${i}` } : {}),
        fetchedAt: now,
      },
      googlePlaceId: `place${i}`,
      ...(site ? { site } : {}),
    };
    order.push(bid);
  }
  const market = {
    id: marketId, name: "Lyon", city: "Lyon", region: "Auvergne-Rhône-Alpes", address: "Lyon, France", center: { lat: 45.76, lng: 4.83 },
    radiusKm: 5, unit: "km", categories: [...CATEGORIES], placeId: "osm:R120965", mapSeed: 0, gridAngle: 0, water: "none", neighborhoods: [],
    population: null, households: null, medianIncome: null, createdAt: now, updatedAt: now, starred: false, source: "osm",
    osmPlace: { label: "Lyon", sub: "France", kind: "city", countryCode: "FR" },
  };
  const scan = {
    id: scanId, marketId, title: "Dentists, Restaurants +4 · Lyon", address: "Lyon, France", center: { lat: 45.76, lng: 4.83 }, radiusKm: 5, unit: "km",
    categories: [...CATEGORIES], filters: { minRating: 0, website: "any", minReviews: 0 }, status: "completed", phase: "done", progress: 1,
    target: count, found: count, analyzed: count, highOpportunity: 0, newSinceSeen: count, businessIds: order, ownerId: "me",
    createdAt: now - 60_000, updatedAt: now, completedAt: now, summary: "", source: "osm",
    osm: { provider: "google", attempts: 12, phaseAt: now, returned: count, truncated: false, checks: "desktop", toCheck: 0, checked: 0, categoriesDone: 6 },
  };
  const day = new Date(now);
  const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
  const stats = [{ date, scans: 1, discovered: count, highOpp: Math.round(count / 3), reports: 0 }];
  const activity = [
    { id: "act_2", at: now, actorId: "me", kind: "scan_completed", scanId, marketId, text: `Real scan finished: ${scan.title} (${count} businesses)` },
    { id: "act_1", at: now - 60_000, actorId: "me", kind: "scan_started", scanId, marketId, text: `Ann started a real scan: ${scan.title}` },
  ];
  return { ...doc, businesses, businessOrder: order, markets: [market], scans: [scan], stats, activity } as unknown as WorkspaceDoc;
}
