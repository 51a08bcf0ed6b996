// A whole city's worth of OpenStreetMap businesses for the Overpass fake:
// thousands of objects of every category's tag forms, tagged the way a busy
// city is mapped (addresses, several phone and website spellings, hours,
// chains with brand tags, social contacts, the odd closed business and shop
// mapped twice), so that an 18-category scan of 5 km gets an answer of the
// size and shape the public servers send. Deterministic: the same count and
// centre always give the same elements.

import { slugOf } from "./osm-town.mjs";

/** [weight, tags that make the business what it is]: the common kinds of a city weigh more. */
const FORMS = [
  [3, { amenity: "dentist" }], [2, { healthcare: "dentist", amenity: "dentist" }], [1, { healthcare: "dentist" }],
  [14, { amenity: "restaurant" }],
  [10, { amenity: "cafe" }],
  [3, { leisure: "fitness_centre" }],
  [8, { shop: "hairdresser" }],
  [1, { leisure: "spa" }], [2, { shop: "beauty", beauty: "spa;nails" }], [1, { amenity: "spa" }],
  [4, { shop: "car_repair" }],
  [2, { craft: "plumber" }],
  [1, { craft: "hvac" }], [1, { craft: "heating_engineer" }],
  [1, { craft: "roofer" }],
  [3, { office: "lawyer" }],
  [3, { office: "estate_agent" }],
  [2, { amenity: "veterinary" }],
  [2, { amenity: "clinic" }], [3, { amenity: "doctors" }], [1, { healthcare: "clinic" }], [1, { healthcare: "doctor", amenity: "doctors" }],
  [1, { healthcare: "chiropractor" }], [1, { amenity: "doctors", "healthcare:speciality": "chiropractic;osteopathy" }],
  [4, { shop: "bakery" }],
  [2, { shop: "boutique" }], [8, { shop: "clothes" }],
  [3, { tourism: "hotel" }], [2, { tourism: "guest_house" }],
];
const TOTAL_WEIGHT = FORMS.reduce((sum, [w]) => sum + w, 0);

/** Chains: one brand, many branches of the same name. */
const CHAINS = [
  { name: "Harbour Coffee House", brand: "Harbour Coffee House", wikidata: "Q98765501", main: { amenity: "cafe" }, cuisine: "coffee_shop" },
  { name: "Greggson's", brand: "Greggson's", wikidata: "Q98765502", main: { shop: "bakery" } },
  { name: "PulseFit", brand: "PulseFit", wikidata: "Q98765402", main: { leisure: "fitness_centre" } },
  { name: "Northwind Clothing", brand: "Northwind Clothing", wikidata: "Q98765403", main: { shop: "clothes" }, clothes: "women;men" },
  { name: "Kwik Garage Services", brand: "Kwik Garage Services", wikidata: "Q98765503", main: { shop: "car_repair" } },
  { name: "Premier Stay", brand: "Premier Stay", wikidata: "Q98765504", main: { tourism: "hotel" } },
  { name: "Pizza Coast", brand: "Pizza Coast", wikidata: "Q98765505", main: { amenity: "restaurant" }, cuisine: "pizza" },
  { name: "Smile Direct Dental", brand: "Smile Direct Dental", wikidata: "Q98765506", main: { amenity: "dentist", healthcare: "dentist" } },
];

const FIRST = ["Harbour", "Quayside", "Mill", "Castle", "Marsh", "Elm", "Pier", "Station", "North", "South", "Old", "New", "Golden", "Silver", "Anchor", "Tide", "Rose", "Oak", "Willow", "Beacon", "Lighthouse", "Market", "Bridge", "Chapel", "Saint Mary’s", "Riverside", "Crown", "Swan", "Kings", "Queens"];
const SECOND = ["Lane", "Corner", "House", "Yard", "Works", "Studio", "Rooms", "Place", "Hall", "Gate", "Court", "Wharf", "Row", "Green", "Cross"];
const KIND_WORD = {
  dentist: "Dental Practice", restaurant: "Kitchen", cafe: "Café", fitness_centre: "Gym", hairdresser: "Hair", spa: "Spa", beauty: "Beauty",
  car_repair: "Motors", plumber: "Plumbing", hvac: "Climate Control", heating_engineer: "Heating", roofer: "Roofing", lawyer: "Solicitors",
  estate_agent: "Homes", veterinary: "Vets", clinic: "Clinic", doctors: "Surgery", doctor: "Medical Practice", chiropractor: "Chiropractic",
  bakery: "Bakery", boutique: "Boutique", clothes: "Clothing", hotel: "Hotel", guest_house: "Guest House",
};
const STREETS = ["Harbour Street", "Quay Road", "Mill Lane", "Castle Parade", "Marsh Road", "Elm Grove", "Pier Street", "Station Approach", "High Street", "Church Road", "London Road", "Victoria Road", "Albert Street", "Park Lane", "Queen Street", "King Street", "Market Square", "Bridge Street", "West Street", "East Street"];
const DISTRICTS = ["Portmouth", "Portmouth", "Portmouth", "Southsea Bay", "Northend", "Fratton Vale"];
const LETTERS = "ABDEFGHJLNPQRSTUWXYZ";
const HOURS = [
  "Mo-Fr 08:00-17:30; Sa 09:00-13:00", "Mo-Sa 09:00-17:30", "Tu-Su 12:00-14:30,18:00-22:00", "Mo-Fr 09:00-17:00; PH off",
  "Mo-Su 07:00-19:00", "Mo-Th 11:30-23:00; Fr-Sa 11:30-00:00; Su 12:00-22:30", "24/7", "Mo,We,Fr 09:00-18:00; Tu,Th 09:00-20:00; Sa 09:00-12:30",
];
const CUISINES = ["british", "indian", "italian;pizza", "chinese", "thai", "coffee_shop", "fish_and_chips", "lebanese", "burger", "sushi;japanese"];

/** A small fixed-seed generator, so every run of a benchmark sees the same city. */
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pad = (n) => String(n).padStart(2, "0");

function formAt(x) {
  let left = x * TOTAL_WEIGHT;
  for (const [w, tags] of FORMS) {
    if (left < w) return tags;
    left -= w;
  }
  return FORMS[FORMS.length - 1][1];
}

/** The word of the form's value that names the trade, e.g. "Bakery" for shop=bakery. */
function kindWord(main) {
  for (const v of Object.values(main)) if (KIND_WORD[v.split(";")[0]]) return KIND_WORD[v.split(";")[0]];
  return "Company";
}

/** The tags mappers add beside what a business is, varied the way they vary them. */
function contactTags(k, name, rnd) {
  const slug = slugOf(name) + (k % 5 === 0 ? "" : `-${k % 97}`);
  const tags = {};
  if (rnd() < 0.85) {
    tags["addr:housenumber"] = String(1 + Math.floor(rnd() * 240)) + (rnd() < 0.05 ? "a" : "");
    tags["addr:street"] = STREETS[Math.floor(rnd() * STREETS.length)];
    tags["addr:postcode"] = `PM${1 + (k % 9)} ${1 + (k % 9)}${LETTERS[k % 20]}${LETTERS[(k * 7) % 20]}`;
    if (rnd() < 0.8) tags["addr:city"] = DISTRICTS[k % DISTRICTS.length];
    if (rnd() < 0.3) tags["addr:country"] = "GB";
  }
  const line = String(100 + ((k * 13) % 900));
  const phone = rnd();
  if (phone < 0.4) tags.phone = `+44 1632 960${line}`;
  else if (phone < 0.55) tags["contact:phone"] = `+44 1632 960 ${line}`;
  else if (phone < 0.62) tags.phone = `+44 1632 960${line};+44 7700 900${line}`;
  else if (phone < 0.7) tags.phone = `01632 960${line}`;
  const site = rnd();
  if (site < 0.3) tags.website = `https://www.${slug}.example/`;
  else if (site < 0.42) tags["contact:website"] = `https://${slug}.example`;
  else if (site < 0.46) tags.url = `http://www.${slug}.example`;
  else if (site < 0.5) tags.website = `www.${slug}.example`;
  else if (site < 0.54) tags.website = `https://www.facebook.com/${slug.replace(/-/g, "")}`;
  else if (site < 0.56) tags.website = `http://${slug}.example;https://shop.${slug}.example`;
  else if (site < 0.62) tags.website = `https://${slug}.example/en/home?utm_source=osm`;
  if (rnd() < 0.6) tags.opening_hours = HOURS[Math.floor(rnd() * HOURS.length)];
  const mail = rnd();
  if (mail < 0.1) tags.email = `hello@${slug}.example`;
  else if (mail < 0.16) tags["contact:email"] = `info@${slug}.example`;
  const social = rnd();
  if (social < 0.12) tags["contact:facebook"] = `https://www.facebook.com/${slug.replace(/-/g, "")}`;
  else if (social < 0.18) tags["contact:facebook"] = slug.replace(/-/g, "");
  if (rnd() < 0.12) tags["contact:instagram"] = rnd() < 0.5 ? `${slug.replace(/-/g, "_")}_official` : `https://www.instagram.com/${slug.replace(/-/g, "")}/`;
  if (rnd() < 0.03) tags["contact:twitter"] = `@${slug.replace(/-/g, "").slice(0, 15)}`;
  if (rnd() < 0.25) tags.wheelchair = ["yes", "limited", "no"][k % 3];
  if (rnd() < 0.2) tags.start_date = String(1950 + ((k * 3) % 75));
  if (rnd() < 0.3) tags.check_date = `2025-${pad(1 + (k % 12))}-${pad(1 + (k % 28))}`;
  if (rnd() < 0.15) tags.level = String(k % 3);
  if (rnd() < 0.1) tags["survey:date"] = `2024-${pad(1 + (k % 12))}-${pad(1 + (k % 28))}`;
  if (rnd() < 0.2) tags.description = `Family-run ${name} serving the neighbourhood since ${1950 + (k % 70)}; ask about opening times on bank holidays and parking at the rear.`;
  if (rnd() < 0.05) tags.source = "survey";
  return tags;
}

const FOOD = new Set(["restaurant", "cafe", "bakery"]);
const PAYMENTS = ["cash", "debit_cards", "credit_cards", "contactless", "apple_pay", "google_pay"];

/** What mappers of a busy city add on top: payment, food hygiene ratings, facilities, the building's shape. */
function detailTags(k, type, main, rnd) {
  const tags = {};
  if (rnd() < 0.7) for (const p of PAYMENTS) if (rnd() < 0.7) tags[`payment:${p}`] = rnd() < 0.9 ? "yes" : "no";
  const food = FOOD.has(main.amenity) || FOOD.has(main.shop) || main.tourism === "hotel";
  if (food && rnd() < 0.75) {
    tags["fhrs:id"] = String(1_400_000 + k * 7);
    tags["fhrs:rating"] = String(k % 6);
    tags["fhrs:local_authority_id"] = String(870 + (k % 4));
    if (rnd() < 0.5) tags["fhrs:inspectiondate"] = `202${3 + (k % 3)}-${pad(1 + (k % 12))}-${pad(1 + (k % 28))}`;
  }
  if (food) {
    if (rnd() < 0.5) tags.takeaway = rnd() < 0.6 ? "yes" : "no";
    if (rnd() < 0.4) tags.outdoor_seating = rnd() < 0.5 ? "yes" : "no";
    if (rnd() < 0.35) tags["diet:vegetarian"] = ["yes", "limited", "only"][k % 3];
    if (rnd() < 0.25) tags.delivery = rnd() < 0.5 ? "yes" : "no";
    if (rnd() < 0.3) tags.internet_access = "wlan";
    if (rnd() < 0.3) tags["website:menu"] = `https://menus.example/portmouth/${k}`;
    if (rnd() < 0.3) tags["opening_hours:kitchen"] = "Mo-Su 12:00-21:00";
    if (rnd() < 0.2) tags["diet:vegan"] = rnd() < 0.5 ? "yes" : "limited";
  }
  if (rnd() < 0.3) tags["toilets:wheelchair"] = rnd() < 0.5 ? "yes" : "no";
  if (rnd() < 0.2) tags.air_conditioning = rnd() < 0.5 ? "yes" : "no";
  if (rnd() < 0.4) tags["addr:suburb"] = ["Old Town", "Harbourside", "Northend", "Fratton Vale", "Southsea Bay"][k % 5];
  if (rnd() < 0.15) tags.wikidata = `Q${99_000_000 + k}`;
  if (rnd() < 0.1) tags.image = `https://commons.example/wiki/File:Portmouth_${k}.jpg`;
  if (rnd() < 0.3) tags.note = "Entrance round the back in the evening; the sign faces the side street.";
  if (rnd() < 0.4) tags["ref:GB:uprn"] = String(1_775_000_000 + k * 13);
  if (rnd() < 0.3) tags["check_date:opening_hours"] = `2025-${pad(1 + (k % 12))}-${pad(1 + ((k * 5) % 28))}`;
  if (rnd() < 0.25) tags["source:addr"] = "survey";
  if (rnd() < 0.15) tags["name:cy"] = `Siop ${k % 50}`;
  if (rnd() < 0.1) tags["opening_hours:signed"] = "no";
  // Some businesses are mapped by someone thorough: every name, contact and facility.
  if (rnd() < 0.42) {
    tags.alt_name = `The ${FIRST[(k * 3) % FIRST.length]} ${kindWord(main)}`;
    if (rnd() < 0.5) tags.old_name = `${FIRST[(k * 7) % FIRST.length]} ${SECOND[k % SECOND.length]}`;
    tags.operator = `${FIRST[k % FIRST.length]} ${SECOND[(k * 5) % SECOND.length]} Ltd`;
    tags["operator:type"] = "private";
    if (rnd() < 0.5) tags["contact:youtube"] = `https://www.youtube.com/@portmouth${k}`;
    if (rnd() < 0.5) tags["contact:tiktok"] = `portmouth_${k}`;
    if (rnd() < 0.3) tags["contact:linkedin"] = `https://www.linkedin.com/company/portmouth-${k}`;
    if (rnd() < 0.5) tags["contact:tripadvisor"] = `https://www.tripadvisor.example/Restaurant_Review-g${186_000 + k}-Portmouth.html`;
    tags.reservation = ["yes", "no", "recommended"][k % 3];
    tags.dog = ["yes", "no", "leashed"][k % 3];
    tags.changing_table = k % 2 ? "yes" : "no";
    tags.bicycle_parking = "stands";
    tags.capacity = String(10 + (k % 90));
    tags.entrance = "main";
    tags["opening_hours:covid19"] = "off";
    tags.fixme = "check whether the side door is still used as an entrance";
  }
  if (type !== "node") {
    tags["building:levels"] = String(1 + (k % 4));
    if (rnd() < 0.6) tags["roof:shape"] = ["gabled", "flat", "hipped"][k % 3];
    if (rnd() < 0.4) tags["building:material"] = ["brick", "stone", "concrete"][k % 3];
    if (rnd() < 0.3) tags["source:geometry"] = "Bing aerial imagery 2024";
  }
  return tags;
}

function toDegrees(centre, dx, dy) {
  const lat = centre.lat + dy / 111_195;
  const lon = centre.lng + dx / (111_195 * Math.cos((centre.lat * Math.PI) / 180));
  return { lat: Number(lat.toFixed(7)), lon: Number(lon.toFixed(7)) };
}

function placed(centre, type, id, at, tags) {
  const point = toDegrees(centre, at.dx, at.dy);
  if (type === "node") return { type, id, lat: point.lat, lon: point.lon, tags };
  return { type, id, center: point, tags: type === "relation" ? { type: "multipolygon", building: "yes", ...tags } : { building: "yes", ...tags } };
}

/**
 * `count` named business objects spread evenly over a disc of `radiusM`
 * round `centre`: about 1 KB each as the servers print them, so 5,000 make
 * an answer of about 5 MB. Three in a hundred are closed (a lifecycle
 * prefix, "closed" hours or an end date passed), about one in a hundred and
 * fifty is a shop mapped again as its building, and about one in seven
 * belongs to a chain.
 * @param {{ lat: number, lng: number }} [centre]
 * @param {{ count?: number, radiusM?: number }} [options]
 */
export function makeCity(centre = { lat: 50.8058, lng: -1.0912 }, options = {}) {
  const count = options.count ?? 5000;
  const radiusM = options.radiusM ?? 4800;
  const rnd = random(0x0b5c17);
  const out = [];
  for (let k = 0; out.length < count; k++) {
    const r = radiusM * Math.sqrt(rnd());
    const angle = rnd() * 2 * Math.PI;
    const at = { dx: Math.cos(angle) * r, dy: Math.sin(angle) * r };
    const type = rnd() < 0.7 ? "node" : rnd() < 0.95 ? "way" : "relation";
    const id = type === "node" ? 5_300_000_001 + k : type === "way" ? 410_000_001 + k : 18_000_001 + k;
    let tags;
    const chain = rnd() < 0.14 ? CHAINS[k % CHAINS.length] : null;
    if (chain) {
      tags = { ...chain.main, name: chain.name, brand: chain.brand, "brand:wikidata": chain.wikidata, "brand:wikipedia": `en:${chain.brand}`, ...contactTags(k, chain.name, rnd), ...detailTags(k, type, chain.main, rnd) };
      if (chain.cuisine) tags.cuisine = chain.cuisine;
      if (chain.clothes) tags.clothes = chain.clothes;
    } else {
      const main = formAt(rnd());
      const name = `${FIRST[Math.floor(rnd() * FIRST.length)]} ${rnd() < 0.5 ? SECOND[Math.floor(rnd() * SECOND.length)] + " " : ""}${kindWord(main)}`;
      tags = { ...main, name, ...contactTags(k, name, rnd), ...detailTags(k, type, main, rnd) };
      if (main.amenity === "restaurant" || main.amenity === "cafe") tags.cuisine = CUISINES[k % CUISINES.length];
      if (rnd() < 0.05) tags["name:en"] = name;
      if (rnd() < 0.04) tags.operator = `${FIRST[k % FIRST.length]} Holdings Ltd`;
    }
    const fate = k % 100;
    if (fate === 13) {
      const [key, value] = Object.entries(tags)[0];
      tags[`disused:${key}`] = value;
    } else if (fate === 41) tags.opening_hours = "closed";
    else if (fate === 67) tags.end_date = `20${10 + (k % 14)}-0${1 + (k % 9)}-15`;
    out.push(placed(centre, type, id, at, tags));
    // The same shop mapped once more as its building, a few metres away and with fewer tags.
    if (fate === 29 && type === "node" && out.length < count) {
      const { name } = tags;
      const twin = Object.fromEntries(Object.entries(tags).filter(([key]) => !key.startsWith("addr:") && !key.startsWith("contact:")));
      out.push(placed(centre, "way", 410_000_001 + k, { dx: at.dx + 12, dy: at.dy - 9 }, { ...twin, name: name.toLowerCase() }));
    }
  }
  return out;
}
