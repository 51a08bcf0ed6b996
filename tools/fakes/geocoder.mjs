// A Photon-style geocoder on loopback: GET /api/?q=… answers a GeoJSON
// feature collection from a small gazetteer, with the kinds of entries a
// careful reader must skip (regions, bad coordinates, repeats).

import { createServer } from "node:http";
import { listenOnLoopback } from "./loopback.mjs";

const FEATURE = (type, id, props, lng, lat) => ({
  type: "Feature",
  geometry: { type: "Point", coordinates: [lng, lat] },
  properties: { ...(id ? { osm_type: type, osm_id: id } : {}), ...props },
});

export const GAZETTEER = [
  FEATURE("R", 1001, { name: "Portmouth", type: "city", state: "Westshire", country: "United Kingdom", countrycode: "gb" }, -1.0912, 50.8058),
  FEATURE("W", 2002, { name: "Harbour Quarter", type: "district", city: "Portmouth", state: "Westshire", country: "United Kingdom", countrycode: "gb" }, -1.105, 50.797),
  FEATURE("N", 3003, { housenumber: "12", street: "Quay Street", type: "house", city: "Portmouth", state: "Westshire", country: "United Kingdom", countrycode: "gb" }, -1.1, 50.8),
  FEATURE("R", 4004, { name: "Westshire", type: "state", country: "United Kingdom", countrycode: "gb" }, -1.3, 51),
  FEATURE("R", 5005, { name: "Portmouth", type: "city", state: "Westshire", country: "United Kingdom", countrycode: "gb" }, -1.0912, 50.8058),
  FEATURE(null, null, { name: "Portmouth Sands", type: "locality", state: "Westshire", country: "United Kingdom", countrycode: "gb" }, -1.05, 50.78),
  FEATURE("N", 6006, { name: "Lost Pier", type: "other", country: "United Kingdom" }, -1.1, 95),
  FEATURE("R", 7007, { name: "Brindle Moor", type: "city", state: "Northshire", country: "United Kingdom", countrycode: "gb" }, -2.2, 53.4),
];

export async function startGeocoder(options = {}) {
  const calls = [];
  const script = { latencyMs: 0, failStatus: 0, ...options };
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    calls.push({ path: url.pathname, params: Object.fromEntries(url.searchParams) });
    const send = (status, body) => res.writeHead(status, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" }).end(JSON.stringify(body));
    const answer = () => {
      if (script.failStatus) return send(script.failStatus, { message: "failed" });
      if (url.pathname !== "/api/" && url.pathname !== "/api") return send(404, { message: "not found" });
      const q = (url.searchParams.get("q") ?? "").toLowerCase();
      const limit = Number(url.searchParams.get("limit") ?? "7");
      const words = q.split(/\s+/).filter(Boolean);
      const features = GAZETTEER.filter((f) => {
        const text = Object.values(f.properties).join(" ").toLowerCase();
        return words.every((w) => text.includes(w));
      }).slice(0, limit);
      send(200, { type: "FeatureCollection", features });
    };
    if (script.latencyMs > 0) setTimeout(answer, script.latencyMs);
    else answer();
  });
  const { url, close } = await listenOnLoopback(server, options.port);
  return {
    url,
    calls,
    script,
    close,
  };
}
