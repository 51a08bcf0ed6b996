// The records of a website audit: what each check reports, the diagnosis the
// workspace keeps per business (and per typed address), its history and the
// batch records. Check readers, the runner, the findings and the pages all
// speak these types. Stored records are outside input when read back, so
// readers still check each field where they use it.

// ---- Checks ------------------------------------------------------------------------

export const CHECK_NAMES = ["speed", "desktop", "email", "tech", "site", "history"] as const;
export type CheckName = (typeof CHECK_NAMES)[number];

export type CheckStatus = "done" | "failed" | "timeout" | "skipped" | "windows_only";

/** Why a check failed or was skipped; "site" may also carry the checker's own words. */
export type CheckReason =
  | "invalid_url" | "no_website" | "not_run" | "timeout" | "offline" | "network" | "aborted" | "unavailable"
  | "busy" | "rate_limited" | "too_large" | "no_content" | "unreachable" | "failed" | "no_domain"
  | SiteFailure;

/** The checker's failure words for a home page that did not load. */
export type SiteFailure =
  | "invalid_url" | "timeout" | "http" | "not_html" | "blocked" | "redirects" | "dns" | "refused" | "tls" | "network";

export interface CheckResult<D = unknown> {
  status: CheckStatus;
  /** The check's record, when "done". */
  data?: D;
  /** For "failed" and "skipped". */
  reason?: CheckReason | string;
  /** How long the check took. */
  ms?: number;
  /** When it finished, milliseconds since the epoch. */
  at: number;
  /**
   * "site" failed with "http" only: the status the site answered. 401, 403
   * and 429 usually mean a bot wall in front of a live site, so the findings
   * need it to tell a refusing site from a dead one.
   */
  httpStatus?: number;
}

export type AuditMode = "interactive" | "batch";

/** Each check's time limit in seconds, interactive and in a batch. */
export const CHECK_LIMITS_S: Readonly<Record<CheckName, Readonly<Record<AuditMode, number>>>> = {
  speed: { interactive: 95, batch: 900 },
  desktop: { interactive: 95, batch: 900 },
  email: { interactive: 30, batch: 30 },
  tech: { interactive: 35, batch: 35 },
  site: { interactive: 50, batch: 50 },
  history: { interactive: 60, batch: 360 },
};

export function checkLimitMs(name: CheckName, mode: AuditMode): number {
  return CHECK_LIMITS_S[name][mode] * 1000;
}

/** A "done" result younger than this is reused instead of running the check again. */
export const REUSE_MS = 30 * 60 * 1000;

// ---- Speed (one PageSpeed run) -----------------------------------------------------------

export type FieldCategory = "FAST" | "AVERAGE" | "SLOW";

/** Real-visitor data of the page, or of the whole origin when the page has none. */
export interface FieldData {
  overall: FieldCategory;
  scope: "page" | "origin";
  lcpMs?: number;
  lcp?: FieldCategory;
  inpMs?: number;
  inp?: FieldCategory;
  /** The layout shift × 100, as PageSpeed reports it. */
  cls100?: number;
  cls?: FieldCategory;
}

export interface SpeedFix {
  title: string;
  display: string;
  savingsMs: number;
}

/** One selected PageSpeed audit as stored: its score, how many items it listed and the first few. */
export interface SelectedAudit {
  score: number | null;
  /** Items listed by the audit (all of them, not only those kept). */
  count?: number;
  /** At most AUDIT_ITEMS_KEPT, each at most AUDIT_ITEM_CHARS; only when the score is below 1. */
  items?: string[];
}

/** The PageSpeed audits kept with a run, by their PageSpeed ids. */
export const SELECTED_AUDITS = [
  "document-title", "meta-description", "is-crawlable", "http-status-code", "link-text", "robots-txt", "image-alt",
  "hreflang", "canonical", "html-has-lang", "color-contrast", "button-name", "link-name", "label", "heading-order",
  "meta-viewport", "is-on-https", "redirects-http", "errors-in-console", "deprecations", "image-aspect-ratio",
  "image-size-responsive", "doctype", "charset", "viewport", "font-size", "tap-targets", "target-size",
] as const;
export type SelectedAuditId = (typeof SELECTED_AUDITS)[number];

export const SPEED_FIXES_KEPT = 3;
export const AUDIT_ITEMS_KEPT = 5;
export const AUDIT_ITEM_CHARS = 200;

export interface SpeedRecord {
  performance: number | null;
  seo: number | null;
  accessibility: number | null;
  bestPractices: number | null;
  /** PageSpeed's display text of the largest contentful paint. */
  lcp: string | null;
  lcpMs: number | null;
  /** Rounded to three decimals. */
  cls: number | null;
  tbtMs: number | null;
  field: FieldData | null;
  /** The first SPEED_FIXES_KEPT opportunities. */
  fixes: SpeedFix[];
  audits: Partial<Record<SelectedAuditId, SelectedAudit>>;
  finalUrl: string;
}

// ---- Email ----------------------------------------------------------------------------

export type MailState = "pass" | "warn" | "fail" | "info";
export type MxProblem = "none" | "null_mx";
export type SpfProblem = "missing" | "multiple" | "too_many_lookups" | "plus_all" | "neutral";
export type DmarcProblem = "missing" | "multiple" | "no_policy" | "monitor_only" | "test_mode" | "partial";

export interface EmailRecord {
  domain: string;
  /** 0 to 4. */
  points: number;
  mx: MailState;
  spf: MailState;
  dkim: MailState;
  dmarc: MailState;
  mxProblem: MxProblem | null;
  spfProblem: SpfProblem | null;
  dmarcProblem: DmarcProblem | null;
  provider: string | null;
}

// ---- History (the web archive) -------------------------------------------------------

export interface HistoryRecord {
  first: number | null;
  lastChange: number | null;
  /** The archive listing reached its row limit, so the last change may be later. */
  capped: boolean;
  /** Distinct saved versions. */
  changes: number;
}

// ---- Technology ----------------------------------------------------------------------

export type TechFlagKind =
  | "no_https" | "universal_analytics" | "no_analytics" | "old_jquery" | "old_php" | "old_wordpress" | "no_viewport" | "old_copyright";

export interface TechFlag {
  kind: TechFlagKind;
  version?: string;
  year?: number;
}

export interface TechRecord {
  builder: string | null;
  version: string | null;
  booking: string[];
  analytics: string[];
  https: boolean;
  flags: TechFlag[];
  /** "tech" when read from the page source, "site" when derived from the homepage facts. */
  via: "tech" | "site";
}

// ---- Site (the checker's audit and up to two more pages) --------------------------------

export interface SiteSecurity {
  certValid: boolean;
  certProblem: string | null;
  certExpires: number | null;
  certIssuer: string | null;
  hsts: boolean;
  /** True: http goes to https; false: it stays on http or goes elsewhere; null: unknown or not on https. */
  httpRedirect: boolean | null;
  mixedActive: number;
  mixedPassive: number;
}

export interface SiteSeo {
  title: string;
  description: string;
  descriptionLength: number;
  h1: number;
  h1Text: string;
  canonical: string | null;
  canonicalOther: boolean;
  noindex: boolean;
  robots: "ok" | "blocks_all" | "missing" | "unknown";
  sitemap: "ok" | "missing" | "unknown";
  sitemapUrls: number;
  localSchema: boolean;
  schema: string[];
  og: boolean;
  ogImage: boolean;
  images: number;
  imagesNoAlt: number;
  lang: string;
}

export interface SiteConversion {
  tel: boolean;
  phoneShown: boolean;
  form: boolean;
  formVia: string | null;
  email: boolean;
  booking: string[];
  bookingUrl: string | null;
  ordering: string[];
  orderingUrl: string | null;
  map: boolean;
  social: string[];
  socialUrls: string[];
}

export interface SiteListing {
  phones: string[];
  /** null when the listing has no phone to compare with. */
  phoneMatch: boolean | null;
  addresses: string[];
  addressMatch: boolean | null;
}

export interface SitePageRef {
  url: string;
  kind: "home" | "contact" | "about";
  ok: boolean;
}

export interface SiteRecord {
  finalUrl: string;
  https: boolean;
  status: number;
  responseMs: number;
  truncated: boolean;
  security: SiteSecurity;
  seo: SiteSeo;
  mobile: { viewport: boolean };
  conversion: SiteConversion;
  listing: SiteListing;
  copyrightYear: number | null;
  pages: SitePageRef[];
}

/** The record each check name produces when "done". */
export interface CheckData {
  speed: SpeedRecord;
  desktop: SpeedRecord;
  email: EmailRecord;
  tech: TechRecord;
  site: SiteRecord;
  history: HistoryRecord;
}

export type Checks = { [K in CheckName]?: CheckResult<CheckData[K]> };

// ---- Findings, sections, grade ------------------------------------------------------------

export type Severity = "high" | "medium" | "low";

export const SECTION_IDS = [
  "performance", "seo", "security", "conversion", "mobile", "email", "listing", "accessibility", "freshness", "tech",
] as const;
export type SectionId = (typeof SECTION_IDS)[number];

export type Letter = "A" | "B" | "C" | "D" | "F";

export interface Finding {
  id: string;
  check: CheckName;
  severity: Severity;
  /** 0 to 100; higher first. */
  value: number;
  s?: string;
  n?: number;
  m?: number;
  ms?: number;
  at?: number;
}

/** Section id → score 0–100, or null when the section was not considered. */
export type SectionScores = Record<SectionId, number | null>;

// ---- The diagnosis ---------------------------------------------------------------------

export const DIAGNOSIS_VERSION = 2;

export interface Diagnosis {
  v: typeof DIAGNOSIS_VERSION;
  /** null for the audit of a typed address, which has no business. */
  businessId: string | null;
  at: number;
  sample: boolean;
  website: string;
  domain: string;
  checks: Checks;
  findings: Finding[];
  grade: Letter | null;
  score: number | null;
  /** How many of "speed", "email", "tech" and "history" are done. */
  basis: number;
  sections: SectionScores;
  checksDone: number;
  checksTotal: number;
  /** True while only some checks were filled in one by one. */
  partial: boolean;
  updatedAt: number;
  /** Address audits only: the site's name from its page title. */
  siteName?: string;
  /** A small picture of the site as a data URL, at most THUMBNAIL_MAX_CHARS. */
  thumbnail?: string;
}

/** What the history keeps of an earlier diagnosis. */
export interface DiagnosisSummary {
  at: number;
  score: number | null;
  grade: Letter | null;
  findings: Array<{ id: string; severity: Severity }>;
}

export const THUMBNAIL_MAX_CHARS = 30 * 1024;

// ---- Workspace tables and their limits --------------------------------------------------

/** `diagnoses`: business id → diagnosis. */
export const DIAGNOSES_KEPT = 1000;
/** `urlAudits`: domain → diagnosis of a typed address. */
export const URL_AUDITS_KEPT = 40;
/** `diagnosisHistory`: business id → summaries, newest first. */
export const HISTORY_KEPT = 8;
/** `auditBatches`: newest first. */
export const BATCHES_KEPT = 12;

export type BatchStatus = "running" | "paused" | "done" | "cancelled";

export interface AuditBatch {
  /** Starts with BATCH_ID_PREFIX. */
  id: string;
  title: string;
  /** The scan or market it came from; null when picked by hand. */
  source: { kind: "scan" | "market"; id: string } | null;
  /** To audit, then the recent ones. */
  businessIds: string[];
  createdAt: number;
  startedAt: number | null;
  status: BatchStatus;
  /** Business id → when its audit finished. */
  done: Record<string, number>;
  skipped: Record<string, "recent" | "gone">;
  desktop: boolean;
  finishedAt: number | null;
}

export const BATCH_ID_PREFIX = "ab";
export const BATCH_TITLE_CHARS = 120;
export const BATCH_MAX_BUSINESSES = 500;
