import type { OsmElement } from "./overpass.mjs";

export type { OsmElement };
/** `count` (5,000) named business objects within `radiusM` (4,800 m) of `centre`, about 1 KB each as printed. */
export function makeCity(centre?: { lat: number; lng: number }, options?: { count?: number; radiusM?: number }): OsmElement[];
