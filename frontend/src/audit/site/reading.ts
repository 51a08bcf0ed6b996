// Reading a website for the "site" and "tech" checks. With the checker's
// audit: one SiteAudit, then up to two sub-pages, every loaded page analysed,
// and the site record, the tech record and the homepage facts from the same
// data. With only the page source: the tech record, and "site" cannot run.
// Without the host: the tech record from the scan's homepage facts.

import type { SiteAudit, SitePage } from "../../bridge/contract.ts";
import type { SiteFacts } from "../../scan/records.ts";
import type { Clock } from "../../lib/clock.ts";
import type { SiteRecord, TechRecord } from "../types.ts";
import { CheckFailure } from "../checks/failure.ts";
import { sourceInput } from "../checks/page-source.ts";
import { pagesToRead, subpageCandidates } from "../checks/subpages.ts";
import { techFromFacts, techFromSource, type TechReading } from "../checks/tech-record.ts";
import { analysePage, type PageAnalysis } from "./page-analysis.ts";
import { siteRecord, type ListedContact, type ReadPage } from "./site-record.ts";
import { factsFromAudit } from "./site-facts.ts";

/** A sub-page that takes longer than this counts as not read. */
export const SUBPAGE_LIMIT_MS = 12_000;

export interface SiteHost {
  SiteAudit?(address: string): Promise<SiteAudit | null>;
  SitePage?(address: string, site: string): Promise<SitePage>;
  SiteSource?(address: string): Promise<import("../../bridge/contract.ts").SiteSource>;
}

export interface ReadingEnv {
  host: SiteHost | null;
  clock: Clock;
  signal: AbortSignal;
  currentYear: number;
  /** The scan's homepage facts of the business, for reading without the host. */
  facts?: SiteFacts | null;
  listed: ListedContact;
  /** Page analysis; the inert DOM one unless a test hands another. */
  analyse?: (html: string, url: string, https: boolean) => PageAnalysis;
}

export interface SiteReading {
  site: SiteRecord;
  home: PageAnalysis;
}

/** What the two checks wait for; `facts` is null when the home page gave none to derive. */
export interface Reading {
  tech: Promise<TechReading | TechRecord>;
  /** Rejects with "windows_only" when the site cannot be read here. */
  site: Promise<SiteReading>;
  facts: Promise<SiteFacts | null>;
}

export class WindowsOnly extends Error {
  constructor() {
    super("windows_only");
  }
}

/** Settles with the call, or rejects "aborted" when the audit is cancelled first. */
export function raced<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(new CheckFailure("aborted"));
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new CheckFailure("aborted"));
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}

/** The home page's failure as both checks report it; the status stays with an "http" answer. */
export function homeFailure(audit: SiteAudit): CheckFailure {
  const word = audit.source.error || "failed";
  return new CheckFailure(word, word === "http" && audit.source.status > 0 ? { httpStatus: audit.source.status } : {});
}

async function readSubpage(url: string, site: string, env: ReadingEnv, analyse: NonNullable<ReadingEnv["analyse"]>): Promise<PageAnalysis | null> {
  const c = env.clock;
  let timer = 0;
  const late = new Promise<null>((resolve) => {
    timer = c.setTimeout(() => resolve(null), SUBPAGE_LIMIT_MS);
  });
  try {
    const page = await raced(Promise.race([env.host!.SitePage!(url, site), late]), env.signal);
    return page && page.ok === true && typeof page.html === "string" ? analyse(page.html, page.finalUrl || url, page.finalUrl.startsWith("https:")) : null;
  } catch (error) {
    if (error instanceof CheckFailure && error.reason === "aborted") throw error;
    return null;
  } finally {
    c.clearTimeout(timer);
  }
}

async function readSite(audit: SiteAudit, env: ReadingEnv, analyse: NonNullable<ReadingEnv["analyse"]>): Promise<SiteReading> {
  const src = audit.source;
  const homeUrl = src.finalUrl || src.url;
  const home = analyse(src.html, homeUrl, src.https);
  const pages: ReadPage[] = [];
  if (env.host?.SitePage) {
    const host = new URL(homeUrl).hostname;
    for (const sub of pagesToRead(subpageCandidates(src.html, homeUrl))) {
      pages.push({ url: sub.url, kind: sub.kind === "about" ? "about" : "contact", analysis: await readSubpage(sub.url, host, env, analyse) });
    }
  }
  return { site: siteRecord(audit, home, pages, env.listed), home };
}

function fromAudit(url: string, env: ReadingEnv): Reading {
  const analyse = env.analyse ?? analysePage;
  const audit = raced(env.host!.SiteAudit!(url), env.signal).then((a) => {
    if (!a || typeof a !== "object" || !a.source) throw new CheckFailure("unavailable");
    return a;
  });
  const tech = audit.then((a) => {
    if (!a.source.ok) throw homeFailure(a);
    return techFromSource(sourceInput(a.source), env.currentYear);
  });
  const site = audit.then((a) => {
    if (!a.source.ok) throw homeFailure(a);
    return readSite(a, env, analyse);
  });
  const facts = audit.then(
    (a) => (a.source.ok ? site.then((s) => factsFromAudit(a, s.site, s.home.generator), () => factsFromAudit(a, null, "")) : factsFromAudit(a, null, "")),
    () => null,
  );
  return { tech, site, facts };
}

function fromSource(url: string, env: ReadingEnv): Reading {
  const tech = raced(env.host!.SiteSource!(url), env.signal).then((s) => {
    if (!s || typeof s !== "object") throw new CheckFailure("unavailable");
    if (s.ok !== true) throw new CheckFailure(s.error || "unavailable");
    return techFromSource(sourceInput(s), env.currentYear);
  });
  return { tech, site: Promise.reject(new WindowsOnly()), facts: Promise.resolve(null) };
}

function fromFacts(env: ReadingEnv): Reading {
  const record = techFromFacts(env.facts, env.currentYear);
  return {
    tech: record ? Promise.resolve(record) : Promise.reject(new CheckFailure("unavailable")),
    site: Promise.reject(new WindowsOnly()),
    facts: Promise.resolve(null),
  };
}

export function startReading(url: string, env: ReadingEnv): Reading {
  const reading = env.host?.SiteAudit ? fromAudit(url, env) : env.host?.SiteSource ? fromSource(url, env) : fromFacts(env);
  // Each promise is awaited by its own check; none may go unhandled while the other waits.
  for (const p of [reading.tech, reading.site, reading.facts]) p.catch(() => undefined);
  return reading;
}
