#!/usr/bin/env node
// Runs the fakes for a local try-out: the business search, the geocoder, the
// Overpass server and the website farm, on loopback ports given by the
// environment (defaults below). Stops on Ctrl+C. When standard input is a
// pipe, a line "calls" on it prints, as one line of JSON, what each fake has
// been asked so far (the website farm: the paths asked for): a test that
// drives the program from outside checks with it which services the program
// really used.

import { createInterface } from "node:readline";
import { startPlacesBackend } from "./places.mjs";
import { GAZETTEER, startGeocoder } from "./geocoder.mjs";
import { makeTown } from "./osm-town.mjs";
import { startOverpass } from "./overpass.mjs";
import { startSiteFarm } from "./sites.mjs";

const port = (name, fallback) => Number(process.env[name] ?? fallback);
const sites = await startSiteFarm({ port: port("FAKE_SITES_PORT", 8789) });
const places = await startPlacesBackend({ port: port("FAKE_PLACES_PORT", 8787), siteBase: sites.url, latencyMs: Number(process.env.FAKE_PLACES_LATENCY_MS ?? 150) });
const geocoder = await startGeocoder({ port: port("FAKE_GEOCODER_PORT", 8788) });
// The town lies round the spot the geocoder gives for "Portmouth", so a search there finds it.
const [lng, lat] = GAZETTEER[0].geometry.coordinates;
const overpass = await startOverpass({ port: port("FAKE_OVERPASS_PORT", 8790), elements: makeTown({ lat, lng }, { siteBase: sites.url }) });
console.log(`business search: ${places.url}   (build with VITE_BRINDLEMOOR_BACKEND=${places.url})`);
console.log(`geocoder:        ${geocoder.url}/api/?q=portmouth`);
console.log(`overpass:        ${overpass.url}/api/interpreter`);
console.log(`website farm:    ${sites.url}`);
// Never from a terminal: reading one would stop `serve.mjs &` in the background.
if (!process.stdin.isTTY) {
  createInterface({ input: process.stdin }).on("line", (line) => {
    if (line.trim() !== "calls") return;
    const overpassCalls = overpass.calls.map(({ method, userAgent }) => ({ method, userAgent }));
    console.log(JSON.stringify({ places: places.calls.length, geocoder: geocoder.calls.length, overpass: overpassCalls, sites: sites.hits }));
  });
}
const stop = async () => {
  await Promise.all([places.close(), geocoder.close(), overpass.close(), sites.close()]);
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
