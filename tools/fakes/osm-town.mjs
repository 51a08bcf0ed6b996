// A made-up town's worth of OpenStreetMap businesses for the Overpass fake:
// every tag form the program searches for, the contact tags real mappers
// write (in all their spellings), and the awkward objects a careful reader
// must cope with. Deterministic: positions follow a golden-angle spiral.

const LONG_NAME = "Very Long Name Solicitors ".repeat(200).slice(0, 4996) + " Ltd";
const LONG_DESCRIPTION = "Family-run since 1952. ".repeat(435).slice(0, 10_000);
const SPOOFED_NAME = "Mirror \u202Esrebrab\u202C\u200B Studio\u200D";

/** Each awkward object's distinctive name (or brand) and what it shows. */
export const AWKWARD = Object.freeze({
  "Crust & Co": "a bakery with a brand and no name",
  "The Old Mariner": "amenity=restaurant beside disused:amenity=restaurant: closed",
  "Snip Snip Salon": "shop=hairdresser beside was:shop=hairdresser: closed",
  "Greasy Spoon Diner": "amenity=cafe beside abandoned:amenity=cafe: closed",
  "Old Forge Garage": "shop=car_repair beside demolished:shop=car_repair: gone",
  "Kelp & Co Hair": "shop=hairdresser beside removed:shop=hairdresser: gone",
  "Harbour Light Tearoom": "opening_hours=closed",
  "Pier Street Fashions": "end_date 2019-06-30: closed",
  "Long Lease Lodge": "end_date 2099-12-31: still open",
  "Rosé & Crumb Patisserie": "a shop mapped as a node and again as a building way 20 m away: one business",
  "rose and crumb patisserie": "the building way of that shop, with fewer tags",
  "The Corner Café": "two businesses of this name 300 m apart: two businesses",
  "Φούρνος Αθήνα": "a Greek name",
  "مطعم الأندلس": "an Arabic name, right to left",
  "金龍酒家": "a Chinese name",
  [SPOOFED_NAME]: "a name with a direction override and zero-width characters",
  [LONG_NAME]: "a 5,000-character name and a 10,000-character description",
  "Lost Coordinates Café": 'a node whose lat is "abc"',
  "Half Mapped Hair": "a node without lon",
  "Centreless Motors": "a way without center",
});

/** The awkward objects no name finds, by "type/id", and what they show. */
export const AWKWARD_UNNAMED = Object.freeze({
  "node/4100000901": "a café with neither name nor brand, which a name-or-brand filter leaves out as the real server does",
  "node/4100000902": "a café that arrives with its tags null",
});

// [tags that make the business what it is, name, tags of its own]
const BUSINESSES = [
  [{ amenity: "dentist" }, "Harbour Dental Practice"],
  [{ amenity: "dentist", healthcare: "dentist" }, "Quayside Smiles"],
  [{ healthcare: "dentist" }, "Mill Lane Dental Studio"],
  [{ healthcare: "dentist" }, "Brightwater Orthodontics", { "healthcare:speciality": "orthodontics" }],
  [{ amenity: "restaurant" }, "The Anchor Kitchen", { cuisine: "british" }],
  [{ amenity: "restaurant" }, "Saffron Lane", { cuisine: "indian" }],
  [{ amenity: "restaurant" }, "Trattoria Bellavista", { cuisine: "italian;pizza" }],
  [{ amenity: "cafe" }, "Bean Counter Coffee", { brand: "Bean Counter Coffee", "brand:wikidata": "Q98765401", cuisine: "coffee_shop" }],
  [{ amenity: "cafe" }, "Bean Counter Quayside", { brand: "Bean Counter Coffee", "brand:wikidata": "Q98765401", cuisine: "coffee_shop" }],
  [{ amenity: "cafe" }, "The Little Teapot"],
  [{ leisure: "fitness_centre" }, "PulseFit Portmouth", { brand: "PulseFit", "brand:wikidata": "Q98765402" }],
  [{ leisure: "fitness_centre" }, "Iron Harbour Gym"],
  [{ shop: "hairdresser" }, "Shear Genius"],
  [{ shop: "hairdresser" }, "Curl Up & Dye"],
  [{ leisure: "spa" }, "Tidewater Spa"],
  [{ leisure: "spa" }, "Serenity Day Spa"],
  [{ shop: "beauty", beauty: "spa" }, "Glow Beauty Spa"],
  [{ shop: "beauty", beauty: "spa" }, "Pebble Beach Beauty"],
  [{ amenity: "spa" }, "Harbour Baths"],
  [{ amenity: "spa" }, "The Salt Room"],
  [{ shop: "car_repair" }, "Kwik Garage Services"],
  [{ shop: "car_repair" }, "Marsh Road Motors", { service: "tyres;brakes" }],
  [{ craft: "plumber" }, "Pipeline Plumbing"],
  [{ craft: "plumber" }, "A1 Drain & Plumb"],
  [{ craft: "hvac" }, "CoolAir Systems"],
  [{ craft: "hvac" }, "Harbour Climate Control"],
  [{ craft: "heating_engineer" }, "WarmHome Heating"],
  [{ craft: "heating_engineer" }, "Boiler Bros"],
  [{ craft: "roofer" }, "Top Tile Roofing"],
  [{ craft: "roofer" }, "Slate & Ridge Roofers"],
  [{ office: "lawyer" }, "Marlow & Finch Solicitors"],
  [{ office: "lawyer" }, "Keel Law LLP"],
  [{ office: "estate_agent" }, "Harbourside Homes"],
  [{ office: "estate_agent" }, "Meridian Property"],
  [{ amenity: "veterinary" }, "Paws & Claws Vets"],
  [{ amenity: "veterinary" }, "Seaview Veterinary Centre"],
  [{ amenity: "clinic" }, "Portmouth Walk-in Clinic"],
  [{ amenity: "clinic" }, "Quay Physio Clinic", { "healthcare:speciality": "physiotherapy" }],
  [{ amenity: "doctors" }, "Elm Grove Surgery"],
  [{ amenity: "doctors", healthcare: "doctor" }, "North End Medical Practice"],
  [{ healthcare: "clinic" }, "Harbour Skin Clinic"],
  [{ healthcare: "clinic" }, "Spinnaker Sports Injury Clinic"],
  [{ healthcare: "doctor" }, "Dr A. Patel"],
  [{ healthcare: "doctor" }, "Dr M. O'Connor"],
  [{ healthcare: "chiropractor" }, "Aligned Chiropractic"],
  [{ healthcare: "chiropractor" }, "Backbone Chiropractic Centre"],
  [{ amenity: "doctors", "healthcare:speciality": "chiropractic" }, "Coastal Spine Clinic"],
  [{ amenity: "doctors", "healthcare:speciality": "chiropractic" }, "Straight Line Chiropractic"],
  [{ shop: "bakery" }, "Crumbs Bakery"],
  [{ shop: "bakery" }, "The Daily Loaf"],
  [{ shop: "boutique" }, "Driftwood Boutique"],
  [{ shop: "boutique" }, "Velvet & Lace"],
  [{ shop: "clothes" }, "Harbour Threads"],
  [{ shop: "clothes" }, "Northwind Clothing", { brand: "Northwind Clothing", "brand:wikidata": "Q98765403", clothes: "women;men" }],
  [{ tourism: "hotel" }, "The Admiral Hotel", { stars: "3", rooms: "42" }],
  [{ tourism: "hotel" }, "Quayside Inn", { rooms: "12" }],
  [{ tourism: "guest_house" }, "Seagull Guest House"],
  [{ tourism: "guest_house" }, "Rosemary Cottage B&B", { guest_house: "bed_and_breakfast" }],
];

const STREETS = ["Harbour Street", "Quay Road", "Mill Lane", "Castle Parade", "Marsh Road", "Elm Grove", "Pier Street", "Station Approach"];
const LETTERS = "ABDEFGHJLNPQRSTUWXYZ";
const HOURS = ["Mo-Fr 08:00-17:30; Sa 09:00-13:00", "Mo-Sa 09:00-17:30", "", "Tu-Su 12:00-14:30,18:00-22:00", "Mo-Fr 09:00-17:00; PH off"];

/** A business name as a web-address word: the fixture sites are named after their businesses. */
export function slugOf(name) {
  const slug = name
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/&/g, " and ")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "");
  return slug || "site";
}

const pad = (n) => String(n).padStart(2, "0");

/** Address, phone, website, hours and the rest, varied by k the way mappers vary them. */
function contactTags(k, name, siteBase) {
  const slug = slugOf(name);
  const tags = {};
  if (k % 6 !== 5) {
    tags["addr:housenumber"] = String(1 + ((k * 7) % 140));
    tags["addr:street"] = STREETS[k % STREETS.length];
    tags["addr:postcode"] = `PM${1 + (k % 4)} ${1 + (k % 9)}${LETTERS[k % 20]}${LETTERS[(k * 3) % 20]}`;
    tags["addr:city"] = "Portmouth";
  }
  const line = 100 + ((k * 13) % 900);
  const phone = [
    { phone: `+44 1632 960${line}` },
    { "contact:phone": `01632 960${line}` },
    { phone: `+44 1632 960${line};+44 7700 900${line}` },
    {},
    { phone: `01632 960 ${line}` },
  ][k % 5];
  Object.assign(tags, phone);
  const sites = [
    ["website", `https://www.${slug}.example/`],
    ["contact:website", `https://${slug}.example`],
    ["url", `http://www.${slug}.example`],
    ["website", `www.${slug}.example`],
    ["website", `https://www.facebook.com/${slug.replace(/-/g, "")}`],
    null,
    ["website", `http://${slug}.example;https://shop.${slug}.example`],
    ["contact:website", `https://${slug}.example/home`],
  ];
  const site = sites[k % sites.length];
  if (site) {
    const ownSite = !site[1].includes("facebook.com");
    tags[site[0]] = siteBase && ownSite && k % 2 === 0 ? `${siteBase}/${slug}` : site[1];
  }
  if (HOURS[k % HOURS.length]) tags.opening_hours = HOURS[k % HOURS.length];
  if (k % 7 === 1) tags.email = `hello@${slug}.example`;
  if (k % 7 === 4) tags["contact:email"] = `info@${slug}.example`;
  if (k % 9 === 2) tags["contact:facebook"] = `https://www.facebook.com/${slug}`;
  if (k % 9 === 5) tags["contact:facebook"] = slug.replace(/-/g, "");
  if (k % 6 === 1) tags["contact:instagram"] = `${slug.replace(/-/g, "_")}_official`;
  if (k % 6 === 4) tags["contact:instagram"] = `https://www.instagram.com/${slug.replace(/-/g, "")}/`;
  if (k % 4 === 0) tags.start_date = String(1978 + ((k * 3) % 45));
  if (k % 3 === 0) tags.check_date = `2025-${pad(1 + (k % 12))}-${pad(1 + (k % 28))}`;
  return tags;
}

function toDegrees(centre, dx, dy) {
  const lat = centre.lat + dy / 111_195;
  const lon = centre.lng + dx / (111_195 * Math.cos((centre.lat * Math.PI) / 180));
  return { lat: Number(lat.toFixed(7)), lon: Number(lon.toFixed(7)) };
}

/** The k-th spot of the spiral, in metres east and north of the centre; within about 1.5 km. */
function spiral(k) {
  const angle = k * 2.399963;
  const r = Math.min(1480, 60 + 17.5 * k);
  return { dx: Math.cos(angle) * r, dy: Math.sin(angle) * r };
}

function placed(centre, type, id, at, tags) {
  const point = toDegrees(centre, at.dx, at.dy);
  if (type === "node") return { type, id, lat: point.lat, lon: point.lon, tags };
  return { type, id, center: point, tags: type === "relation" ? { type: "multipolygon", building: "yes", ...tags } : { building: "yes", ...tags } };
}

/**
 * The awkward objects, on the inner turns of the spiral so that a pair 300 m
 * apart still lies within reach. Those printed broken (a position that is not
 * a number, none at all, null tags) carry `match`, what the fake filters on
 * instead, so that they still reach the program.
 */
function awkward(centre, spot) {
  // k from 61 up: contact numbers of their own, apart from the businesses'; 69 has no website, so the
  // second Corner Café shares none with the first.
  const named = (k, tags, name, extra = {}) => ({ ...tags, name, ...contactTags(k, name, ""), ...extra });
  const corner = spot(8);
  const rose = spot(9);
  const lost = toDegrees(centre, spot(14).dx, spot(14).dy);
  const half = toDegrees(centre, spot(15).dx, spot(15).dy);
  const centreless = toDegrees(centre, spot(16).dx, spot(16).dy);
  const nullTags = toDegrees(centre, spot(17).dx, spot(17).dy);
  return [
    placed(centre, "node", 4_100_000_901, spot(0), { amenity: "cafe", opening_hours: "Mo-Su 07:00-15:00", "addr:street": "Quay Road" }),
    placed(centre, "node", 4_100_000_903, spot(1), { shop: "bakery", brand: "Crust & Co", "brand:wikidata": "Q98765404", ...contactTags(61, "Crust & Co", "") }),
    placed(centre, "node", 4_100_000_904, spot(2), named(62, { amenity: "restaurant", "disused:amenity": "restaurant" }, "The Old Mariner")),
    placed(centre, "node", 4_100_000_905, spot(3), named(63, { shop: "hairdresser", "was:shop": "hairdresser" }, "Snip Snip Salon")),
    placed(centre, "node", 4_100_000_906, spot(4), named(64, { amenity: "cafe", "abandoned:amenity": "cafe" }, "Greasy Spoon Diner")),
    placed(centre, "way", 1_200_000_907, spot(5), named(65, { shop: "car_repair", "demolished:shop": "car_repair", "demolished:building": "yes" }, "Old Forge Garage")),
    placed(centre, "node", 4_100_000_908, spot(6), named(66, { shop: "hairdresser", "removed:shop": "hairdresser" }, "Kelp & Co Hair")),
    placed(centre, "node", 4_100_000_909, spot(7), { amenity: "cafe", name: "Harbour Light Tearoom", opening_hours: "closed", "addr:street": "Pier Street" }),
    placed(centre, "node", 4_100_000_910, corner, named(70, { amenity: "cafe" }, "The Corner Café", { "addr:housenumber": "1", "addr:street": "Castle Parade" })),
    placed(centre, "node", 4_100_000_911, { dx: corner.dx + 300, dy: corner.dy }, named(69, { amenity: "cafe" }, "The Corner Café", { "addr:housenumber": "88", "addr:street": "Marsh Road" })),
    placed(centre, "node", 4_100_000_912, rose, named(72, { shop: "bakery" }, "Rosé & Crumb Patisserie", { opening_hours: "Tu-Sa 08:00-16:00" })),
    placed(centre, "way", 1_200_000_913, { dx: rose.dx + 20, dy: rose.dy }, { building: "retail", shop: "bakery", name: "rose and crumb patisserie" }),
    placed(centre, "node", 4_100_000_914, spot(10), named(73, { shop: "clothes" }, "Pier Street Fashions", { end_date: "2019-06-30" })),
    placed(centre, "node", 4_100_000_915, spot(11), named(74, { tourism: "guest_house" }, "Long Lease Lodge", { end_date: "2099-12-31" })),
    placed(centre, "way", 1_200_000_916, spot(12), named(75, { shop: "bakery" }, "Φούρνος Αθήνα", { "name:en": "Athens Bakery", "name:el": "Φούρνος Αθήνα", website: "https://fournos-athina.example/" })),
    placed(centre, "node", 4_100_000_917, spot(13), named(76, { amenity: "restaurant" }, "مطعم الأندلس", { "name:en": "Al Andalus Restaurant", cuisine: "lebanese", website: "https://www.facebook.com/alandalus.portmouth" })),
    placed(centre, "node", 4_100_000_918, spot(18), named(77, { amenity: "restaurant" }, "金龍酒家", { "name:en": "Golden Dragon Restaurant", cuisine: "chinese" })),
    placed(centre, "node", 4_100_000_919, spot(19), named(78, { shop: "hairdresser" }, SPOOFED_NAME)),
    placed(centre, "node", 4_100_000_920, spot(20), { office: "lawyer", name: LONG_NAME, description: LONG_DESCRIPTION }),
    { type: "node", id: 4_100_000_921, lat: "abc", lon: lost.lon, tags: named(79, { amenity: "cafe" }, "Lost Coordinates Café"), match: lost },
    { type: "node", id: 4_100_000_922, lat: half.lat, tags: { shop: "hairdresser", name: "Half Mapped Hair" }, match: half },
    { type: "way", id: 1_200_000_923, tags: { building: "yes", shop: "car_repair", name: "Centreless Motors" }, match: centreless },
    { type: "node", id: 4_100_000_902, lat: nullTags.lat, lon: nullTags.lon, tags: null, match: { tags: { amenity: "cafe", name: "Null Tags Café" } } },
  ];
}

/**
 * The town's elements around `centre`. With `siteBase`, about half the
 * businesses that have a website of their own have it at `${siteBase}/<slug>`.
 * @param {{ lat: number, lng: number }} [centre]
 * @param {{ siteBase?: string }} [options]
 */
export function makeTown(centre = { lat: 50.8, lng: -1.09 }, options = {}) {
  const siteBase = options.siteBase ?? "";
  const inner = 21;
  const businesses = BUSINESSES.map(([kind, name, extra = {}], k) => {
    const type = k % 19 === 7 ? "relation" : k % 4 === 2 ? "way" : "node";
    const id = type === "node" ? 4_100_000_001 + k : type === "way" ? 1_200_000_001 + k : 17_000_001 + k;
    return placed(centre, type, id, spiral(inner + k), { ...kind, name, ...contactTags(k, name, siteBase), ...extra });
  });
  return [...awkward(centre, spiral), ...businesses];
}
