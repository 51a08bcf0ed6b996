import type { OsmElement } from "./overpass.mjs";

export type { OsmElement };
/** Each awkward object's distinctive name (or, for the brand-only bakery, its brand) and what it shows. */
export const AWKWARD: Readonly<Record<string, string>>;
/** The awkward objects no name finds, by "type/id", and what they show. */
export const AWKWARD_UNNAMED: Readonly<Record<string, string>>;
export function makeTown(centre?: { lat: number; lng: number }, options?: { siteBase?: string }): OsmElement[];
