#!/usr/bin/env node
// Runs the fakes for a local try-out: the business search, the geocoder and
// the website farm, on loopback ports given by the environment (defaults
// below). Stops on Ctrl+C.

import { startPlacesBackend } from "./places.mjs";
import { startGeocoder } from "./geocoder.mjs";
import { startSiteFarm } from "./sites.mjs";

const port = (name, fallback) => Number(process.env[name] ?? fallback);
const sites = await startSiteFarm({ port: port("FAKE_SITES_PORT", 8789) });
const places = await startPlacesBackend({ port: port("FAKE_PLACES_PORT", 8787), siteBase: sites.url, latencyMs: Number(process.env.FAKE_PLACES_LATENCY_MS ?? 150) });
const geocoder = await startGeocoder({ port: port("FAKE_GEOCODER_PORT", 8788) });
console.log(`business search: ${places.url}   (build with VITE_BRINDLEMOOR_BACKEND=${places.url})`);
console.log(`geocoder:        ${geocoder.url}/api/?q=portmouth`);
console.log(`website farm:    ${sites.url}`);
const stop = async () => {
  await Promise.all([places.close(), geocoder.close(), sites.close()]);
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
