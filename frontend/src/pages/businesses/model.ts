// The businesses list as the user works it: one flat entry per business,
// built once per workspace version, then searched, filtered and sorted
// without touching the records again. Stored records may come from older
// versions or other sources, so every field is read defensively.

export type Tier = "high" | "medium" | "low";
export type Confidence = "high" | "medium" | "low";
/** What is known about a business's website, as the list shows and filters it. */
export type WebsiteState = "none" | "social" | "unchecked" | "live" | "down";

export const TIERS: readonly Tier[] = ["high", "medium", "low"];
export const WEBSITE_STATES: readonly WebsiteState[] = ["none", "social", "down", "unchecked", "live"];

export type Business = { id: string; name: string; [key: string]: unknown };

/** What the list needs of a business's score. */
export interface ScoreSummary {
  score: number;
  tier: Tier;
  confidence: Confidence;
  /** False for businesses that are not scored (imported from a file). */
  scored: boolean;
}

export interface ListEntry {
  id: string;
  name: string;
  address: string;
  category: string;
  score: number;
  tier: Tier;
  confidence: Confidence;
  scored: boolean;
  /** Shown before its score is worked out. */
  pending?: boolean;
  distanceKm: number | null;
  website: WebsiteState;
  rating: number | null;
  reviews: number | null;
  starred: boolean;
  scanIds: readonly string[];
  /** Lower-cased, accent-free text that search looks in. */
  readonly haystack: string;
}

export type SortKey = "rank" | "distance" | "rating" | "reviews" | "name";
export const SORT_KEYS: readonly SortKey[] = ["rank", "distance", "rating", "reviews", "name"];

export interface Filter {
  text: string;
  categories: ReadonlySet<string>;
  tiers: ReadonlySet<Tier>;
  websites: ReadonlySet<WebsiteState>;
  /** Only businesses found by this scan. */
  scanId: string | null;
  starredOnly: boolean;
}

export const NO_FILTER: Filter = {
  text: "",
  categories: new Set(),
  tiers: new Set(),
  websites: new Set(),
  scanId: null,
  starredOnly: false,
};

// ---- Reading records ------------------------------------------------------------

export function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function finite(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export function record(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

const NO_STRINGS: readonly string[] = Object.freeze([]);

/** The texts of a stored list; the list itself when it holds nothing else (stored lists are frozen). */
export function strings(value: unknown): readonly string[] {
  if (!Array.isArray(value)) return NO_STRINGS;
  for (const v of value) if (typeof v !== "string") return value.filter((x): x is string => typeof x === "string");
  return value as string[];
}

/** The social page a business lists instead of a website, if any. */
export function socialPage(b: Business): string {
  return text(record(b.osm)?.socialPage) || text(record(b.google)?.socialPage);
}

// Check failures that say the site is broken; any other failure (and a 403 or
// 429, where the server only refused the checker) says nothing about it.
const DOWN_ERRORS = new Set(["dns", "refused", "http", "tls", "redirects", "not_html", "blocked", "invalid_url", "timeout"]);
const NO_VERDICT_STATUSES = new Set([403, 429]);

/** The website state from the listing and the homepage check. */
export function websiteState(b: Business): WebsiteState {
  if (text(b.website).trim() === "") return socialPage(b) ? "social" : "none";
  const site = record(b.site);
  if (!site) return "unchecked";
  if (site.ok === true) return "live";
  const error = text(site.error);
  if (!DOWN_ERRORS.has(error)) return "unchecked";
  if (error === "http" && NO_VERDICT_STATUSES.has(finite(site.status) ?? 0)) return "unchecked";
  return "down";
}

/** Lower case without accents, for matching what the user types. */
export function fold(value: string): string {
  return value.normalize("NFD").replace(/\p{M}+/gu, "").toLowerCase();
}

/** The words of a search, folded; every one must appear. */
export function searchWords(query: string): string[] {
  return fold(query).split(/\s+/).filter((w) => w !== "");
}

// A class rather than an object literal with a getter: every entry then has
// one fixed shape, which the engines make and read far faster when a list
// builds thousands of them at once.
class Entry implements ListEntry {
  readonly id: string;
  readonly name: string;
  readonly address: string;
  readonly category: string;
  readonly score: number;
  readonly tier: Tier;
  readonly confidence: Confidence;
  readonly scored: boolean;
  readonly pending: true | undefined;
  readonly distanceKm: number | null;
  readonly website: WebsiteState;
  readonly rating: number | null;
  readonly reviews: number | null;
  readonly starred: boolean;
  readonly scanIds: readonly string[];
  #b: Business;
  #categoryLabel: (id: string) => string;
  #haystack: string | undefined = undefined;

  constructor(b: Business, summary: ScoreSummary, website: WebsiteState, categoryLabel: (id: string) => string, pending: boolean) {
    this.id = b.id;
    this.name = b.name;
    this.address = text(b.address);
    this.category = text(b.category);
    this.score = summary.score;
    this.tier = summary.tier;
    this.confidence = summary.confidence;
    this.scored = summary.scored;
    this.pending = pending ? true : undefined;
    this.distanceKm = finite(b.distanceKm);
    this.website = website;
    this.rating = finite(b.rating);
    this.reviews = finite(b.reviewCount);
    this.starred = b.starred === true;
    this.scanIds = strings(b.scanIds);
    this.#b = b;
    this.#categoryLabel = categoryLabel;
  }

  // The search text costs more to make than the rest of the entry and is
  // only needed once the user searches, so it is made then.
  get haystack(): string {
    const b = this.#b;
    this.#haystack ??= fold(
      [b.name, this.address, text(b.neighborhood), this.#categoryLabel(this.category), text(b.website), text(b.phone), socialPage(b), ...strings(b.tags)].join("\n"),
    );
    return this.#haystack;
  }
}

export function buildEntry(b: Business, summary: ScoreSummary, website: WebsiteState, categoryLabel: (id: string) => string, pending = false): ListEntry {
  return new Entry(b, summary, website, categoryLabel, pending);
}

// ---- Filtering ------------------------------------------------------------------

type Facet = "categories" | "tiers" | "websites";

function passes(e: ListEntry, f: Filter, words: readonly string[], skip?: Facet): boolean {
  if (skip !== "categories" && f.categories.size > 0 && !f.categories.has(e.category)) return false;
  if (skip !== "tiers" && f.tiers.size > 0 && !(e.scored && f.tiers.has(e.tier))) return false;
  if (skip !== "websites" && f.websites.size > 0 && !f.websites.has(e.website)) return false;
  if (f.scanId !== null && !e.scanIds.includes(f.scanId)) return false;
  if (f.starredOnly && !e.starred) return false;
  for (const w of words) if (!e.haystack.includes(w)) return false;
  return true;
}

/** The entries that pass every part of the filter, in their given order. */
export function filterEntries(entries: readonly ListEntry[], f: Filter): ListEntry[] {
  const words = searchWords(f.text);
  return entries.filter((e) => passes(e, f, words));
}

export interface FacetCounts {
  categories: Map<string, number>;
  tiers: Map<Tier, number>;
  websites: Map<WebsiteState, number>;
}

/**
 * How many entries each choice of a facet would show, given the rest of the
 * filter: a facet never narrows its own counts, so picking a second category
 * shows what it adds.
 */
export function facetCounts(entries: readonly ListEntry[], f: Filter): FacetCounts {
  const words = searchWords(f.text);
  const counts: FacetCounts = { categories: new Map(), tiers: new Map(), websites: new Map() };
  const bump = <K>(map: Map<K, number>, key: K) => map.set(key, (map.get(key) ?? 0) + 1);
  for (const e of entries) {
    if (passes(e, f, words, "categories")) bump(counts.categories, e.category);
    if (e.scored && passes(e, f, words, "tiers")) bump(counts.tiers, e.tier);
    if (passes(e, f, words, "websites")) bump(counts.websites, e.website);
  }
  return counts;
}

export function isFiltered(f: Filter): boolean {
  return f.text.trim() !== "" || f.categories.size > 0 || f.tiers.size > 0 || f.websites.size > 0 || f.scanId !== null || f.starredOnly;
}

// ---- Sorting --------------------------------------------------------------------

/** Missing values go last whatever the direction, so a blank never looks like the best. */
function byNumber(pick: (e: ListEntry) => number | null, descending: boolean) {
  return (a: ListEntry, b: ListEntry): number => {
    const x = pick(a);
    const y = pick(b);
    if (x === null || y === null) return x === null ? (y === null ? 0 : 1) : -1;
    return descending ? y - x : x - y;
  };
}

/**
 * The entries in the chosen order. "rank" is the order they come in (best
 * opportunity first); the other keys fall back to it on ties, so equal
 * distances still list the best lead first.
 */
export function sortEntries(ranked: readonly ListEntry[], key: SortKey, collator: Intl.Collator): ListEntry[] {
  if (key === "rank") return ranked.slice();
  const position = new Map<string, number>();
  ranked.forEach((e, i) => position.set(e.id, i));
  const primary =
    key === "distance" ? byNumber((e) => e.distanceKm, false)
    : key === "rating" ? byNumber((e) => e.rating, true)
    : key === "reviews" ? byNumber((e) => e.reviews, true)
    : (a: ListEntry, b: ListEntry) => collator.compare(a.name, b.name);
  return ranked.slice().sort((a, b) => primary(a, b) || position.get(a.id)! - position.get(b.id)!);
}

// ---- The query of the address ------------------------------------------------------

/** The parts of a filter that links from other pages may set ("?scan=…&tier=high"). */
export function filterFromQuery(query: string, base: Filter): Filter {
  const params = new URLSearchParams(query);
  let next = base;
  const scan = params.get("scan");
  if (scan) next = { ...next, scanId: scan };
  const tiers = params.getAll("tier").filter((t): t is Tier => (TIERS as readonly string[]).includes(t));
  if (tiers.length > 0) next = { ...next, tiers: new Set(tiers) };
  if (params.get("view") === "opportunities" && tiers.length === 0) next = { ...next, tiers: new Set<Tier>(["high"]) };
  const category = params.get("category");
  if (category) next = { ...next, categories: new Set([category]) };
  return next;
}
