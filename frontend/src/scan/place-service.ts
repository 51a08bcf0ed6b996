// The page's place search, sending through the gateway wrapper with the host
// that start-up found.

import { clock } from "../lib/clock.ts";
import { app } from "../shell/app-context.ts";
import { gatewayFetch } from "./gateway.ts";
import { PlaceSearch } from "./place-search.ts";

let search: PlaceSearch | null = null;

export function placeSearch(): PlaceSearch {
  search ??= new PlaceSearch((request, signal) =>
    gatewayFetch(request, signal, {
      host: app().host,
      clock: clock(),
      fetch: (input, init) => globalThis.fetch(input, init),
      online: () => navigator.onLine !== false,
    }),
  );
  return search;
}
