import { signal } from "@preact/signals";
import { matchRoute, type Match } from "./router.ts";

/** The route of the page on screen (not of a page still loading). */
export const currentMatch = signal<Match>(matchRoute("/dashboard"));
