// Running area scans: starting, stopping, retrying and scanning again, and
// every write a scan makes to the workspace. Each run holds a token; a write
// is applied only while that token is current and the stored scan is still
// running, so a stopped or replaced run can never write again.

import type { GatewayRequest, GatewayResponse, InjectedHost } from "../bridge/contract.ts";
import { methods } from "../bridge/host.ts";
import { t, tn } from "../i18n/i18n.ts";
import type { Clock } from "../lib/clock.ts";
import { newId } from "../lib/ids.ts";
import { addActivity, firstName } from "../store/activity.ts";
import { addDayStats } from "./day-stats.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import type { CallEnv } from "./backend.ts";
import { buildBusiness, IdResolver, mergeIntoWorkspace, sortBusinesses, type Written } from "./businesses.ts";
import { BUSINESS_LIMIT, discover, hostedSearch, type DiscoveryProgress, type DiscoveryResult, type PageSearch } from "./discovery.ts";
import { discoverFromMap, type AnswerReader } from "./osm-discovery.ts";
import { pause, type RateWindow } from "./rate.ts";
import {
  businessesOfScan, isCategoryId, marketById, marketsOf, scanById, scansOf,
  type BusinessRecord, type DistanceUnit, type MarketRecord, type Place,
  type ScanRecord, type ScanRun, type SiteFacts,
} from "./records.ts";
import { replacesFacts, runSiteChecks } from "./site-checks.ts";
import { categoryTitle, stopNote, WEBSITE_CHECK_LIMIT } from "./texts.ts";

export const MAX_RADIUS_KM = 5;
const STEP_PAUSE_MS = 120;
const SAME_RADIUS_KM = 0.01;
const KM_PER_MILE = 1.609344;

/** Where a scan finds its businesses: the hosted listing search, or OpenStreetMap through the gateway. */
export type Provider = "google" | "osm";

/** A refusal of the start form, in the user's words. */
export class ScanInputError extends Error {}

export interface StartInput {
  place: Place;
  radiusKm: number;
  unit: DistanceUnit;
  categories: readonly string[];
  projectId?: string;
  title?: string;
  /** The source to search; the first this build offers when absent or not offered. */
  provider?: Provider;
}

/** What other features add to a finished scan: the high tier of scoring and the market summary. */
export interface ScanHooks {
  isHigh(business: BusinessRecord, doc: WorkspaceDoc): boolean;
  summarise(doc: WorkspaceDoc, market: MarketRecord | undefined, businesses: readonly BusinessRecord[], scan: ScanRecord): string;
}

export interface ScanEnv {
  clock: Clock;
  doc(): WorkspaceDoc;
  change(update: (doc: WorkspaceDoc) => WorkspaceDoc): void;
  host: InjectedHost | null;
  /** The hosted backend's base address; "" when this build has none. */
  base: string;
  window: RateWindow;
  call: Omit<CallEnv, "clock">;
  lang(): string;
  log(message: string): void;
  hooks?: Partial<ScanHooks>;
  /** Replaces the hosted search (benchmarks). */
  search?: PageSearch;
  /** Map requests ("overpass") through the gateway; without it this build cannot scan OpenStreetMap. */
  gateway?: (request: GatewayRequest, signal: AbortSignal) => Promise<GatewayResponse>;
  /** Where map answers are read; on the page's thread when absent. */
  mapReader?: AnswerReader;
}

interface LiveRun {
  token: number;
  controller: AbortController;
}

function radiusText(radiusKm: number, unit: DistanceUnit): string {
  if (unit === "mi") return `${Math.round((radiusKm / KM_PER_MILE) * 10) / 10} mi`;
  return `${Math.round(radiusKm * 100) / 100} km`;
}

/** The short summary of a finished scan, until the market report supplies a fuller one. */
export function basicSummary(_doc: WorkspaceDoc, market: MarketRecord | undefined, businesses: readonly BusinessRecord[], scan: ScanRecord): string {
  const radius = radiusText(scan.radiusKm, scan.unit);
  const place = market?.name ?? scan.address;
  if (businesses.length === 0) return t("No matching businesses are listed within {0} of {1}.", radius, place);
  const parts = [tn(businesses.length, "Found {0} business within {1} of {2}.", "Found {0} businesses within {1} of {2}.", radius, place)];
  if (!businesses.some((b) => b.rating !== null && b.rating !== undefined)) {
    parts.push(t("The listings don’t include ratings, reviews or search rankings, so the scores use only these facts."));
  }
  return parts.join(" ");
}

const DEFAULT_HOOKS: ScanHooks = { isHigh: () => false, summarise: basicSummary };

function freshRun(checks: "desktop" | "web", now: number, provider: Provider): ScanRun {
  return { provider, attempts: 0, phaseAt: now, returned: 0, truncated: false, checks, toCheck: 0, checked: 0, categoriesDone: 0 };
}

function replaceScan(doc: WorkspaceDoc, scan: ScanRecord): WorkspaceDoc {
  return { ...doc, scans: doc.scans.map((s) => (s.id === scan.id ? (scan as unknown as Row) : s)) };
}

function sameArea(m: MarketRecord, placeId: string, radiusKm: number): boolean {
  return m.source === "osm" && m.placeId === placeId && Math.abs(m.radiusKm - radiusKm) <= SAME_RADIUS_KM;
}

function isEmptyFailed(s: ScanRecord): boolean {
  return s.status === "failed" && (s.businessIds?.length ?? 0) === 0;
}

/**
 * Hides a market that only failed, empty scans use: it leaves the market list
 * and its projects, and each of its scans keeps a copy to bring back on retry.
 */
export function hideMarketIfUnused(doc: WorkspaceDoc, marketId: string, live: (scanId: string) => boolean, self?: string): WorkspaceDoc {
  const market = marketById(doc, marketId);
  if (!market || market.starred === true) return doc;
  const scans = scansOf(doc).filter((s) => s.marketId === marketId && s.id !== self);
  if (scans.some((s) => !isEmptyFailed(s) || live(s.id))) return doc;
  if (doc.reports.some((r) => (r as { marketId?: unknown }).marketId === marketId)) return doc;
  for (const b of Object.values(doc.businesses)) if ((b as { marketId?: unknown }).marketId === marketId) return doc;
  return {
    ...doc,
    markets: doc.markets.filter((m) => m.id !== marketId),
    projects: doc.projects.map((p) => withoutMarket(p, marketId)),
    scans: doc.scans.map((s) => (s.marketId === marketId ? ({ ...s, osm: { ...((s as unknown as ScanRecord).osm ?? {}), heldMarket: market } } as Row) : s)),
  };
}

function withoutMarket(project: Row, marketId: string): Row {
  const ids = (project as { marketIds?: unknown }).marketIds;
  return Array.isArray(ids) && ids.includes(marketId) ? { ...project, marketIds: ids.filter((id) => id !== marketId) } : project;
}

function withMarket(project: Row, marketId: string): Row {
  const ids = (project as { marketIds?: unknown }).marketIds;
  const list = Array.isArray(ids) ? ids : [];
  return list.includes(marketId) ? project : { ...project, marketIds: [...list, marketId] };
}

export class ScanEngine {
  private readonly live = new Map<string, LiveRun>();
  private nextToken = 1;
  private readonly hooks: ScanHooks;

  constructor(private readonly env: ScanEnv) {
    this.hooks = { ...DEFAULT_HOOKS, ...env.hooks };
  }

  isLive(scanId: string): boolean {
    return this.live.has(scanId);
  }

  /** Whether this build can reach the business search at all. */
  get configured(): boolean {
    return this.providers.length > 0;
  }

  /** The sources this build can search, the hosted one first. */
  get providers(): Provider[] {
    const out: Provider[] = [];
    if (this.env.base !== "" || this.env.search !== undefined) out.push("google");
    if (this.env.gateway) out.push("osm");
    return out;
  }

  /** `wanted` when this build offers it, else the first source it offers ("google" when it offers none, so the scan says so). */
  private providerFor(wanted: unknown): Provider {
    const offered = this.providers;
    return offered.find((p) => p === wanted) ?? offered[0] ?? "google";
  }

  private get checksAvailable(): boolean {
    return methods(this.env.host, ["SiteCheck"]) !== null;
  }

  // ---- Starting --------------------------------------------------------------------

  start(input: StartInput): string {
    const categories = [...new Set(input.categories.filter(isCategoryId))];
    if (categories.length === 0) throw new ScanInputError(t("Choose at least one category."));
    if (!(input.radiusKm > 0)) throw new ScanInputError(t("Pick a search radius."));
    const radiusKm = Math.min(MAX_RADIUS_KM, input.radiusKm);
    const { place } = input;
    const provider = this.providerFor(input.provider);
    const now = this.env.clock.now();
    const scanId = newId("sc", now);
    let marketId = "";
    let title = "";
    this.env.change((doc) => {
      let next = doc;
      const existing = marketsOf(doc).find((m) => sameArea(m, place.id, radiusKm));
      let market: MarketRecord;
      if (existing) {
        market = {
          ...existing,
          categories: [...existing.categories, ...categories.filter((c) => !existing.categories.includes(c))],
          updatedAt: now,
        };
        const projectId = existing.projectId ?? input.projectId;
        if (projectId) market.projectId = projectId;
        next = { ...next, markets: next.markets.map((m) => (m.id === existing.id ? (market as unknown as Row) : m)) };
      } else {
        market = {
          id: newId("mk", now), name: place.name, city: place.city || place.name, region: place.region,
          address: [place.name, place.sub].filter(Boolean).join(", "), center: { ...place.center }, radiusKm,
          unit: input.unit, categories: [...categories], placeId: place.id, mapSeed: 0, gridAngle: 0, water: "none",
          neighborhoods: [], population: null, households: null, medianIncome: null, createdAt: now, updatedAt: now,
          starred: false, source: "osm", osmPlace: { label: place.name, sub: place.sub, kind: place.kind, countryCode: place.countryCode },
          ...(input.projectId ? { projectId: input.projectId } : {}),
        };
        next = { ...next, markets: [market as unknown as Row, ...next.markets] };
      }
      marketId = market.id;
      title = input.title?.trim() || `${categoryTitle(categories)} · ${place.name}`;
      const scan: ScanRecord = {
        id: scanId, marketId, title, address: market.address, center: { ...market.center }, radiusKm, unit: input.unit,
        categories, filters: { minRating: 0, website: "any", minReviews: 0 }, status: "running", phase: "geocoding",
        progress: 0.02, target: 0, found: 0, analyzed: 0, highOpportunity: 0, newSinceSeen: 0, businessIds: [],
        ownerId: doc.meId, createdAt: now, updatedAt: now, completedAt: null, summary: "", source: "osm",
        osm: freshRun(this.checksAvailable ? "desktop" : "web", now, provider),
      };
      next = { ...next, scans: [scan as unknown as Row, ...next.scans] };
      if (market.projectId) next = { ...next, projects: next.projects.map((p) => (p.id === market.projectId ? withMarket(p, marketId) : p)) };
      next = addDayStats(next, now, { scans: 1 });
      return addActivity(next, {
        id: newId("act", now), at: now, actorId: doc.meId, kind: "scan_started", scanId, marketId,
        text: t("{0} started a real scan: {1}", firstName(doc), title),
      });
    });
    this.launch(scanId);
    return scanId;
  }

  /** Starts a new scan of the same place, radius, categories and project. */
  rescan(scanId: string): string {
    const doc = this.env.doc();
    const scan = scanById(doc, scanId);
    const market = scan ? (marketById(doc, scan.marketId) ?? scan.osm?.heldMarket) : undefined;
    if (!scan || !market) throw new ScanInputError(t("This scan no longer exists."));
    const op = market.osmPlace;
    const place: Place = {
      id: market.placeId, name: market.name, sub: op?.sub ?? "", kind: op?.kind ?? "other", city: market.city,
      region: market.region ?? "", country: "", countryCode: op?.countryCode ?? "", center: { ...market.center },
    };
    return this.start({
      place, radiusKm: scan.radiusKm, unit: scan.unit, categories: scan.categories, provider: this.providerFor(scan.osm?.provider),
      ...(market.projectId ? { projectId: market.projectId } : {}),
    });
  }

  /** Runs a failed scan again, bringing back its hidden market first. */
  retry(scanId: string): void {
    const scan = scanById(this.env.doc(), scanId);
    if (!scan || scan.source !== "osm" || scan.status !== "failed" || this.live.has(scanId)) return;
    const now = this.env.clock.now();
    this.env.change((doc) => {
      let next = doc;
      let s = scanById(doc, scanId)!;
      const held = s.osm?.heldMarket;
      let marketId = s.marketId;
      if (held && !marketById(doc, held.id)) {
        const equal = marketsOf(doc).find((m) => sameArea(m, held.placeId, held.radiusKm));
        if (equal) {
          marketId = equal.id;
          const merged = { ...equal, categories: [...equal.categories, ...s.categories.filter((c) => !equal.categories.includes(c))], updatedAt: now };
          next = { ...next, markets: next.markets.map((m) => (m.id === equal.id ? (merged as unknown as Row) : m)) };
        } else {
          next = { ...next, markets: [held as unknown as Row, ...next.markets] };
          if (held.projectId) next = { ...next, projects: next.projects.map((p) => (p.id === held.projectId ? withMarket(p, held.id) : p)) };
        }
        // The other scans of the hidden market no longer need their copies.
        next = {
          ...next,
          scans: next.scans.map((x) => {
            const xs = x as unknown as ScanRecord;
            if (xs.id === scanId || xs.marketId !== held.id || !xs.osm?.heldMarket) return x;
            const { heldMarket: _dropped, ...osm } = xs.osm;
            return { ...x, marketId, osm } as unknown as Row;
          }),
        };
      }
      s = {
        ...s, marketId, status: "running", phase: "geocoding", progress: 0.02, completedAt: null, summary: "", createdAt: now,
        updatedAt: now, osm: freshRun(this.checksAvailable ? "desktop" : "web", now, this.providerFor(s.osm?.provider)),
      };
      return replaceScan(next, s);
    });
    this.launch(scanId);
  }

  /** Stops a running scan; it completes with what it found so far. */
  stop(scanId: string): void {
    const run = this.live.get(scanId);
    if (run) {
      run.controller.abort();
      this.live.delete(scanId);
    }
    const scan = scanById(this.env.doc(), scanId);
    if (scan?.status === "running") this.complete(scanId, { stoppedByUser: true });
  }

  /**
   * Marks scans that a closed program left running as interrupted, and hides
   * the markets of failed, empty scans. Run whenever a workspace is ready.
   */
  recover(): void {
    const now = this.env.clock.now();
    this.env.change((doc) => {
      let next = doc;
      for (const s of scansOf(doc)) {
        if (s.source !== "osm" || (s.status !== "running" && s.status !== "queued") || this.live.has(s.id)) continue;
        const { current: _c, waitUntil: _w, ...run } = this.runOf(s);
        next = replaceScan(next, { ...s, status: "failed", updatedAt: now, osm: { ...run, error: "interrupted" } });
      }
      for (const s of scansOf(next)) {
        if (isEmptyFailed(s) && !s.osm?.heldMarket && !this.live.has(s.id)) next = hideMarketIfUnused(next, s.marketId, (id) => this.live.has(id));
      }
      return next;
    });
  }

  // ---- Running ---------------------------------------------------------------------------

  private runOf(s: ScanRecord): ScanRun {
    return s.osm ?? freshRun("web", this.env.clock.now(), "google");
  }

  private launch(scanId: string): void {
    this.live.get(scanId)?.controller.abort();
    const run = { token: this.nextToken++, controller: new AbortController() };
    this.live.set(scanId, run);
    void this.run(scanId, run).catch((error: unknown) => {
      this.env.log(`Brindlemoor: the scan stopped on an unexpected error ${error instanceof Error ? error.message : String(error)}`);
      if (this.current(scanId, run.token)) this.fail(scanId, run.token, "unknown", undefined, 0);
    });
  }

  private current(scanId: string, token: number): boolean {
    return this.live.get(scanId)?.token === token;
  }

  /** Applies `update` to a running scan of the current run; nothing once the run is over. */
  private write(scanId: string, token: number | null, update: (doc: WorkspaceDoc, scan: ScanRecord) => WorkspaceDoc): void {
    if (token !== null && !this.current(scanId, token)) return;
    this.env.change((doc) => {
      const scan = scanById(doc, scanId);
      if (!scan || scan.status !== "running") return doc;
      return update(doc, scan);
    });
  }

  private patch(scanId: string, token: number, fields: Partial<ScanRecord>, run: Partial<ScanRun> = {}): void {
    const now = this.env.clock.now();
    this.write(scanId, token, (doc, scan) => replaceScan(doc, { ...scan, ...fields, updatedAt: now, osm: { ...this.runOf(scan), ...run } }));
  }

  private async run(scanId: string, live: LiveRun): Promise<void> {
    const { env } = this;
    const { clock } = env;
    const { token } = live;
    const signal = live.controller.signal;
    const checks = this.checksAvailable;
    this.patch(scanId, token, { phase: "geocoding", progress: 0.04 }, { phaseAt: clock.now(), checks: checks ? "desktop" : "web" });
    if (!(await pause(STEP_PAUSE_MS, signal, clock))) return;
    this.patch(scanId, token, { phase: "discovering", progress: 0.08 }, { phaseAt: clock.now() });

    const scan = scanById(env.doc(), scanId);
    if (!scan || !this.current(scanId, token)) return;
    const centre = scan.center;
    const categories = scan.categories;
    const share = checks ? 0.37 : 0.82;
    const resolver = new IdResolver();
    const newIds = new Set<string>();
    let seenChanges = -1;
    let sorted: BusinessRecord[] = [];
    // Records are rebuilt only for places that are new or moved to another category.
    const built = new Map<string, BusinessRecord>();
    const written: Written = new Map();

    const show = (p: DiscoveryProgress) => {
      const now = clock.now();
      const progress = 0.08 + share * (p.categoriesDone / categories.length);
      const run: Partial<ScanRun> = { attempts: p.attempts, returned: p.returned, categoriesDone: p.categoriesDone, current: p.current, waitUntil: p.waitUntil ?? undefined };
      if (p.closed) run.closed = p.closed;
      if (p.changes === seenChanges) {
        this.patch(scanId, token, { progress }, run);
        return;
      }
      seenChanges = p.changes;
      const ctx = { marketId: scan.marketId, centre, scanId, now };
      const records: BusinessRecord[] = [];
      for (const [placeId, f] of p.found) {
        let record = built.get(placeId);
        if (!record || record.category !== f.category) {
          record = buildBusiness(f, ctx);
          built.set(placeId, record);
        }
        records.push(record);
      }
      sorted = sortBusinesses(records, env.lang());
      this.write(scanId, token, (doc, s) => {
        const merged = mergeIntoWorkspace(doc, sorted, resolver, scanId, written);
        let added = 0;
        for (const id of merged.ids) {
          if (!Object.prototype.hasOwnProperty.call(doc.businesses, id) && !newIds.has(id)) {
            newIds.add(id);
            added++;
          }
        }
        return replaceScan(merged.doc, {
          ...s, businessIds: merged.ids, found: merged.ids.length, target: merged.ids.length, newSinceSeen: (s.newSinceSeen ?? 0) + added,
          progress, updatedAt: now, osm: { ...this.runOf(s), ...run },
        });
      });
    };

    const result = await this.discover(scan, signal, show);
    if (!this.current(scanId, token) || signal.aborted) return;
    show({ ...result, changes: result.changes, current: undefined, waitUntil: null });
    if (result.error && result.found.size === 0) {
      this.fail(scanId, token, result.error.code, result.attempts, result.error.retryAfter);
      return;
    }

    const websites = checks ? [...new Set(sorted.map((b) => b.website).filter((w): w is string => !!w))].slice(0, WEBSITE_CHECK_LIMIT) : [];
    const run: Partial<ScanRun> = {
      attempts: result.attempts, returned: result.returned, truncated: result.truncated, toCheck: websites.length, checked: 0,
      categoriesDone: result.categoriesDone, current: undefined, waitUntil: undefined, phaseAt: clock.now(),
    };
    if (result.capped.length) run.capped = result.capped;
    if (result.closed) run.closed = result.closed;
    if (result.error) {
      run.stopReason = result.error.code;
      run.retryAfter = result.error.retryAfter;
    }
    this.patch(scanId, token, websites.length ? { phase: "enriching", progress: 0.45 } : { phase: "scoring", progress: 0.9 }, run);

    if (websites.length) {
      const host = methods(env.host, ["SiteCheck"]);
      const checked = await runSiteChecks({
        websites,
        clock,
        live: () => this.current(scanId, token) && !signal.aborted,
        check: async (website) => {
          try {
            const facts = await host?.SiteCheck(website);
            return facts && typeof facts === "object" ? (facts as unknown as SiteFacts) : null;
          } catch {
            return null;
          }
        },
        apply: (answers, count) => this.applyChecks(scanId, token, answers, count, websites.length),
      });
      if (!this.current(scanId, token) || signal.aborted) return;
      if (checked.skipped) this.patch(scanId, token, {}, { checksSkipped: true });
    }

    this.patch(scanId, token, { phase: "scoring", progress: 0.96 }, { phaseAt: clock.now() });
    if (!(await pause(STEP_PAUSE_MS, signal, clock))) return;
    if (!this.current(scanId, token)) return;
    this.live.delete(scanId);
    this.complete(scanId, { stoppedByUser: false });
  }

  /** Discovery from the source the scan was started with. */
  private discover(scan: ScanRecord, signal: AbortSignal, onProgress: (p: DiscoveryProgress) => void): Promise<DiscoveryResult> {
    const { env } = this;
    const { clock } = env;
    const radiusM = scan.radiusKm * 1000;
    if (scan.osm?.provider === "osm" && env.gateway) {
      const market = marketById(env.doc(), scan.marketId);
      return discoverFromMap({
        categories: scan.categories, centre: scan.center, radiusM, countryCode: market?.osmPlace?.countryCode ?? "",
        limit: BUSINESS_LIMIT, signal, clock, gateway: env.gateway, onProgress, ...(env.mapReader ? { reader: env.mapReader } : {}),
      });
    }
    const search = env.search ?? hostedSearch(env.base, scan.center, radiusM, env.lang(), { clock, ...env.call });
    return discover({ categories: scan.categories, limit: BUSINESS_LIMIT, signal, clock, window: env.window, search, onProgress });
  }

  private applyChecks(scanId: string, token: number, answers: ReadonlyMap<string, SiteFacts>, checked: number, total: number): void {
    const now = this.env.clock.now();
    this.write(scanId, token, (doc, scan) => {
      let businesses: WorkspaceDoc["businesses"] | null = null;
      if (answers.size) {
        for (const id of scan.businessIds) {
          const b = doc.businesses[id] as unknown as BusinessRecord | undefined;
          const facts = b?.website ? answers.get(b.website) : undefined;
          if (!b || !facts || !replacesFacts(b.site, facts)) continue;
          businesses ??= { ...doc.businesses };
          businesses[id] = { ...b, site: facts } as unknown as WorkspaceDoc["businesses"][string];
        }
      }
      const next = businesses ? { ...doc, businesses } : doc;
      return replaceScan(next, { ...scan, progress: 0.45 + 0.5 * (checked / total), analyzed: checked, updatedAt: now, osm: { ...this.runOf(scan), checked } });
    });
  }

  private complete(scanId: string, how: { stoppedByUser: boolean }): void {
    const now = this.env.clock.now();
    let hide = false;
    this.write(scanId, null, (doc, scan) => {
      const businesses = businessesOfScan(doc, scan);
      const high = businesses.filter((b) => this.hooks.isHigh(b, doc)).length;
      const market = marketById(doc, scan.marketId);
      const run = this.runOf(scan);
      let summary: string;
      if (how.stoppedByUser && businesses.length === 0) summary = t("Stopped before any business came back.");
      else {
        summary = this.hooks.summarise(doc, market, businesses, scan);
        if (how.stoppedByUser) summary += " " + t("Stopped early.");
        else if (run.stopReason) summary += " " + stopNote(run.stopReason, run.retryAfter ?? 0);
      }
      const { current: _c, waitUntil: _w, ...rest } = run;
      let next = replaceScan(doc, {
        ...scan, status: "completed", phase: "done", progress: 1, highOpportunity: high, analyzed: businesses.length,
        target: businesses.length, completedAt: now, updatedAt: now, summary, osm: { ...rest, phaseAt: now },
      });
      const add: Partial<Record<"discovered" | "highOpp", number>> = {};
      if (businesses.length) add.discovered = businesses.length;
      if (high) add.highOpp = high;
      if (add.discovered || add.highOpp) next = addDayStats(next, now, add);
      hide = how.stoppedByUser && businesses.length === 0;
      return addActivity(next, {
        id: newId("act", now), at: now, actorId: doc.meId, kind: "scan_completed", scanId, marketId: scan.marketId,
        text: tn(businesses.length, "Real scan finished: {1} ({0} business)", "Real scan finished: {1} ({0} businesses)", scan.title),
      });
    });
    if (hide) this.hideFor(scanId);
  }

  private fail(scanId: string, token: number, code: string, attempts: number | undefined, retryAfter: number): void {
    const now = this.env.clock.now();
    let empty = false;
    this.write(scanId, token, (doc, scan) => {
      const { current: _c, waitUntil: _w, ...run } = this.runOf(scan);
      empty = (scan.businessIds?.length ?? 0) === 0;
      const next = replaceScan(doc, {
        ...scan, status: "failed", updatedAt: now,
        osm: { ...run, error: code, attempts: attempts ?? run.attempts, retryAfter },
      });
      return addActivity(next, {
        id: newId("act", now), at: now, actorId: doc.meId, kind: "scan_failed", scanId, marketId: scan.marketId,
        text: t("Real scan failed: {0}", scan.title),
      });
    });
    this.live.delete(scanId);
    if (empty) this.hideFor(scanId);
  }

  private hideFor(scanId: string): void {
    this.env.change((doc) => {
      const scan = scanById(doc, scanId);
      return scan ? hideMarketIfUnused(doc, scan.marketId, (id) => this.live.has(id), scanId) : doc;
    });
  }
}
