// A stand-in for the hosted business search ("places"), on loopback. It
// speaks the real request and answer: POST /functions/v1/places with a JSON
// body, 20 places a page, opaque page tokens, and the error answers with
// their codes and Retry-After. Tests steer it through `script`.

import { createServer } from "node:http";
import { listenOnLoopback } from "./loopback.mjs";

const PAGE_SIZE = 20;
const TYPES = {
  dentist: "dentist", restaurant: "restaurant", cafe: "cafe", gym: "gym", salon: "hair_salon", spa: "spa",
  auto: "car_repair", plumber: "plumber", hvac: "hvac_contractor", roofing: "roofing_contractor", law: "lawyer",
  realestate: "real_estate_agency", vet: "veterinary_care", clinic: "doctor", chiro: "chiropractor",
  bakery: "bakery", retail: "clothing_store", hotel: "lodging",
};

/** The default script: 12 places per category, no failures, no delay. */
export function defaultScript() {
  return {
    /** Places per category; categories not listed get `perCategory`. */
    counts: {},
    perCategory: 12,
    /** Milliseconds before each answer. */
    latencyMs: 0,
    /** Answers given instead of the next matching calls, in order: { status, code?, retryAfter?, category?, body? }. */
    failures: [],
    /** Adds entries that a careful reader must drop (bad ids, no name, bad location, repeated ids). */
    malformed: false,
    /** Place ids listed under several categories: { id, name, categories }. */
    shared: [],
    /** Permanently closed places added to each category's first page. */
    closedPerCategory: 0,
    /** Base address of the website farm; places get websites there. Empty: made-up ".example" sites. */
    siteBase: "",
    /** Answers only requests whose Origin is listed; empty allows all. */
    allowedOrigins: [],
    /** A backend without its search set up answers every call with not_configured. */
    notConfigured: false,
  };
}

function metresToDegrees(centre, dx, dy) {
  return { lat: centre.lat - dy / 110540, lng: centre.lng + dx / (111320 * Math.cos((centre.lat * Math.PI) / 180)) };
}

function placesOf(script, category, centre, radiusM) {
  const count = script.counts[category] ?? script.perCategory;
  const list = [];
  const spot = (i) => {
    const angle = i * 2.399963;
    const r = Math.min(radiusM * 0.9, 40 + 35 * i);
    return metresToDegrees(centre, Math.cos(angle) * r, Math.sin(angle) * r);
  };
  for (const s of script.shared) {
    if (s.categories.includes(category)) list.push({ id: s.id, name: s.name, location: s.location ?? spot(list.length), website: s.website });
  }
  for (let i = 0; i < count; i++) {
    const id = `fake_${category}_${String(i).padStart(3, "0")}`;
    const name = `${category[0].toUpperCase()}${category.slice(1)} ${["Harbour", "Quay", "Mill", "Bridge", "Market"][i % 5]} ${i + 1}`;
    const website = i % 2 === 0 ? (script.siteBase ? `${script.siteBase}/${category}-${i}` : `www.${category}-${i}.example/`) : i % 7 === 3 ? `https://www.facebook.com/${category}${i}` : undefined;
    list.push({ id, name, location: spot(list.length), website });
  }
  return list.map((p, i) => ({
    id: p.id,
    name: p.name,
    location: p.location,
    address: `${10 + i} Harbour Street, Portmouth`,
    shortAddress: `${10 + i} Harbour Street`,
    city: "Portmouth",
    region: "Westshire",
    postalCode: "PM1 2AB",
    country: "gb",
    ...(p.website ? { website: p.website } : {}),
    phone: `01632 960${String(100 + (i % 900)).padStart(3, "0")}`,
    internationalPhone: `+44 1632 960${String(100 + (i % 900)).padStart(3, "0")}`,
    ...(i % 4 === 1 ? {} : { rating: 3 + (i % 20) / 10, reviews: 5 + i * 3 }),
    status: i % 9 === 5 ? "closed_temporarily" : "operational",
    primaryType: TYPES[category] ?? "point_of_interest",
    types: [TYPES[category] ?? "point_of_interest", "point_of_interest", "establishment"],
    hours: ["Monday: 9:00 AM – 5:00 PM", "Tuesday: 9:00 AM – 5:00 PM"],
    mapsUrl: `https://maps.google.com/?cid=${1000 + i}`,
  }));
}

function junk(centre) {
  return [
    { id: "short", name: "Too short an id", location: centre },
    { id: "fake_no_name_1", name: "  \u202e ", location: centre },
    { id: "fake_bad_loc_1", name: "Off the map", location: { lat: 123, lng: 0 } },
    { id: "fake_bad_loc_2", name: "Not a number", location: { lat: "51", lng: 0 } },
    "not an object",
  ];
}

/**
 * Starts the fake on 127.0.0.1. Returns its base address (what the build
 * setting takes), the calls it received, the live script, and close().
 */
export async function startPlacesBackend(options = {}) {
  const script = { ...defaultScript(), ...options };
  const calls = [];
  const tokens = new Map();
  let nextToken = 1;

  const server = createServer((req, res) => {
    const cors = {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Allow-Methods": "POST, OPTIONS",
      "Access-Control-Allow-Headers": "Content-Type",
      "Access-Control-Expose-Headers": "Retry-After",
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors).end();
      return;
    }
    const send = (status, body, headers = {}) => {
      const text = typeof body === "string" ? body : JSON.stringify(body);
      res.writeHead(status, { ...cors, "Content-Type": "application/json", ...headers }).end(text);
    };
    if (req.method !== "POST" || req.url !== "/functions/v1/places") {
      send(404, { error: "not found" });
      return;
    }
    let raw = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => {
      raw += chunk;
      if (raw.length > 65536) req.destroy();
    });
    req.on("end", () => {
      let body;
      try {
        body = JSON.parse(raw);
      } catch {
        send(400, { error: "body is not JSON" });
        return;
      }
      const call = { at: Date.now(), body, origin: req.headers.origin ?? "", cookie: req.headers.cookie ?? "", referer: req.headers.referer ?? "" };
      calls.push(call);
      // The scripted failure is taken when the call arrives, so a slow answer never takes one meant for a later call.
      const i = script.failures.findIndex((f) => !f.category || f.category === body?.category);
      const f = i >= 0 ? script.failures.splice(i, 1)[0] : null;
      const answer = () => {
        if (script.notConfigured) return send(503, { error: "search is not set up", code: "not_configured" });
        if (script.allowedOrigins.length && !script.allowedOrigins.includes(call.origin)) return send(403, { error: "origin not allowed", code: "origin_not_allowed" });
        if (f) {
          if (f.drop) return req.socket.destroy();
          const headers = f.retryAfter !== undefined ? { "Retry-After": String(f.retryAfter) } : {};
          return send(f.status, f.body ?? (f.code ? { error: f.code, code: f.code } : { error: "failed" }), headers);
        }
        const { action, lat, lng, radius_m: radius, category, pageToken } = body;
        if (action !== "area" || typeof lat !== "number" || typeof lng !== "number" || typeof category !== "string" || !(radius >= 100 && radius <= 5000)) {
          return send(400, { error: "bad request" });
        }
        let page = 0;
        if (pageToken !== undefined) {
          const known = tokens.get(pageToken);
          if (!known || known.category !== category) return send(400, { error: "INVALID_REQUEST: page token" });
          page = known.page;
        }
        const all = placesOf(script, category, { lat, lng }, radius);
        const slice = all.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE);
        if (page === 0 && script.closedPerCategory > 0) {
          for (let k = 0; k < script.closedPerCategory; k++) {
            slice.push({ ...all[0], id: `fake_closed_${category}_${k}`, name: `Closed ${category} ${k}`, status: "closed_permanently" });
          }
        }
        if (script.malformed) slice.push(...junk({ lat, lng }), ...(slice[0] ? [{ ...slice[0], name: "Repeated id" }] : []));
        const out = { places: slice };
        if ((page + 1) * PAGE_SIZE < all.length) {
          const token = `tok.${nextToken++}.${category}`;
          tokens.set(token, { category, page: page + 1 });
          out.nextPageToken = token;
        }
        send(200, out);
      };
      if (script.latencyMs > 0) setTimeout(answer, script.latencyMs);
      else answer();
    });
  });
  const { url, close } = await listenOnLoopback(server, options.port);
  return {
    url,
    script,
    calls,
    close,
  };
}
