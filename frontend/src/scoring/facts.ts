// The fact model of a business found by a scan. A fact not checked yet counts
// as typical, never as good or bad: each signal has a value (how bad), a
// strength (how sure) and a typical value, and what counts is the typical
// value moved towards the value by the strength.

import { formatNumber, lang, localeFor, translate } from "../i18n/i18n.ts";
import { SCORING, categoryInfo } from "./constants.ts";
import type { AuditInput, ChainRow, Confidence, FactScore, ScoreRow, ScoredBusiness, Signal, SignalId, Source, WebState } from "./types.ts";

// ---- Texts ------------------------------------------------------------------------

// Lists only need the score and the confidence, so while they are computed the
// sentences of the signals are not built at all.
let quiet = false;

function t(english: string, ...args: unknown[]): string {
  return quiet ? "" : translate(lang.value, english, args);
}

function tn(count: number, one: string, many: string, ...rest: unknown[]): string {
  return quiet ? "" : translate(lang.value, count === 1 ? one : many, [count, ...rest]);
}

// ---- Reading loose stored data -------------------------------------------------

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null;
}
function text(v: unknown): string {
  return typeof v === "string" ? v.trim() : "";
}
function num(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}
function strings(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x.trim() !== "").map((x) => x.trim()) : [];
}
/** Clamped to 0–1; NaN, which stored data can produce, counts as 0. */
export function clamp01(x: number): number {
  return x >= 1 ? 1 : x > 0 ? x : 0;
}

/** "a, b and c" in the interface language. */
export function joinList(items: readonly string[]): string {
  if (items.length <= 1) return items[0] ?? "";
  return t("{0} and {1}", items.slice(0, -1).join(", "), items[items.length - 1]);
}

/** The score curve: 0 for no need, approaching 100 as the need grows. */
export function curve(x: number): number {
  return 100 * (1 - Math.exp(-Math.pow(Math.max(0, x) / SCORING.curve.scale, SCORING.curve.shape)));
}

export function confidenceOf(coverage: number): Confidence {
  return coverage >= SCORING.confidence.high ? "high" : coverage >= SCORING.confidence.medium ? "medium" : "low";
}

/** Lower case, no accents, "&" as "and", other characters as spaces, no leading "the". */
export function normaliseName(name: string): string {
  return name
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/&/g, " and ")
    .replace(/[^a-z0-9]+/g, " ")
    .trim()
    .replace(/^the /, "")
    .trim();
}

function networkName(key: string): string {
  const k = key.toLowerCase();
  return Object.hasOwn(SCORING.networks, k) ? SCORING.networks[k]! : key;
}

function hostOf(address: string): string {
  try {
    return new URL(/^[a-z][a-z0-9+.-]*:/i.test(address) ? address : `https://${address}`).hostname.toLowerCase();
  } catch {
    return address;
  }
}

// ---- The audit record ----------------------------------------------------------

/**
 * Whether an audit record may be used for a business: not a sample, made for
 * this business and for the website it lists now, and with checks.
 */
export function usableAudit(record: unknown, business: ScoredBusiness): boolean {
  const a = obj(record);
  if (!a) return false;
  const website = text(business.website);
  return a.sample !== true && a.businessId === business.id && website !== "" && a.website === business.website && obj(a.checks) !== null;
}

interface Check {
  status: string;
  at: number;
  reason: string;
  data: Obj | null;
}

const SECTIONS = ["security", "mobile", "seo", "conversion", "accessibility"] as const;
type Section = (typeof SECTIONS)[number];

interface AuditView {
  at: number;
  sections: Partial<Record<Section, number>>;
  findings: Array<{ id: string; severity: string }>;
  check(name: "tech" | "speed" | "email" | "history" | "site"): Check | null;
  done(name: "tech" | "speed" | "email" | "history" | "site"): Check | null;
}

function auditView(record: AuditInput): AuditView {
  const at = num(record.at) ?? 0;
  const sections: Partial<Record<Section, number>> = {};
  const rawSections = obj(record.sections);
  for (const s of SECTIONS) {
    const v = num(rawSections?.[s]);
    if (v !== null) sections[s] = v;
  }
  const findings = Array.isArray(record.findings)
    ? record.findings.flatMap((f) => {
        const o = obj(f);
        return o && typeof o.id === "string" ? [{ id: o.id, severity: typeof o.severity === "string" ? o.severity : "" }] : [];
      })
    : [];
  const checks = obj(record.checks) ?? {};
  const check = (name: string): Check | null => {
    const c = obj(Object.hasOwn(checks, name) ? checks[name] : null);
    if (!c || typeof c.status !== "string") return null;
    return { status: c.status, at: num(c.at) ?? at, reason: text(c.reason), data: obj(c.data) };
  };
  return {
    at,
    sections,
    findings,
    check,
    done: (name) => {
      const c = check(name);
      return c && c.status === "done" && c.data ? c : null;
    },
  };
}

// ---- Reachability verdicts -------------------------------------------------------

interface Verdict {
  up: boolean;
  value: number;
  strength: number;
  detail: string;
  from: Source;
  at: number;
  placeholder: boolean;
}

function errorDetail(error: string, status: number | null): string {
  switch (error) {
    case "dns":
      return t("The domain doesn’t resolve");
    case "timeout":
      return t("No response within 8 seconds");
    case "refused":
      return t("The server refused the connection");
    case "tls":
      return t("The secure connection failed");
    case "http":
      return status ? t("The server answered with error {0}", status) : t("The server answered with an error");
    case "redirects":
      return t("Too many redirects");
    case "not_html":
      return t("The address doesn’t serve a web page");
    case "blocked":
      return t("The address points to a private network");
    case "invalid_url":
      return t("The listed address isn’t a valid web address");
    default:
      return t("The site couldn’t be reached");
  }
}

function collapse(s: string): string {
  return s.replace(/\s+/g, " ").trim();
}

function siteVerdict(site: Obj): Verdict | null {
  const at = num(site.checkedAt) ?? 0;
  const V = SCORING.verdicts;
  const down = (v: { value: number; strength: number }, detail: string, placeholder = false): Verdict => ({ up: false, ...v, detail, from: "website", at, placeholder });
  if (site.ok === true) {
    const title = collapse(typeof site.title === "string" ? site.title : "");
    if (title && SCORING.placeholder.test(title)) {
      return down(V.placeholder, t("The homepage is a placeholder page (“{0}”)", title.slice(0, V.placeholder.titleChars)), true);
    }
    return { up: true, value: 0, strength: 1, detail: t("The homepage loads"), from: "website", at, placeholder: false };
  }
  const error = text(site.error);
  const status = num(site.status);
  const detail = errorDetail(error, status);
  switch (error) {
    case "dns":
      return down(V.dns, detail);
    case "refused":
      return down(V.refused, detail);
    case "http":
      if (status !== null && V.noVerdictStatuses.includes(status)) return null;
      if (status === 401) return down(V.http401, detail);
      if (status !== null && V.goneStatuses.includes(status)) return down(V.http404, detail);
      if (status !== null && status >= 500) return down(V.http500, detail);
      return down(V.httpOther, detail);
    case "tls":
    case "redirects":
    case "not_html":
    case "blocked":
      return down(V.broken, detail);
    case "invalid_url":
      return down(V.invalidUrl, detail);
    case "timeout":
      return down(V.timeout, `${detail} · ${t("may be temporary")}`);
    default:
      return null;
  }
}

function auditVerdict(audit: AuditView): Verdict | null {
  const V = SCORING.verdicts;
  const site = audit.done("site");
  if (site) return { up: true, value: 0, strength: 1, detail: t("The homepage loads"), from: "audit", at: site.at, placeholder: false };
  const speed = audit.done("speed");
  if (speed) return { up: true, value: 0, strength: 1, detail: t("Google PageSpeed loaded the homepage"), from: "audit", at: speed.at, placeholder: false };
  const has = (id: string) => audit.findings.some((f) => f.id === id);
  const down = (v: { value: number; strength: number }, detail: string): Verdict => ({ up: false, ...v, detail, from: "audit", at: audit.at, placeholder: false });
  const email = audit.check("email");
  if (has("domain_dead") || (email?.status === "failed" && email.reason === "no_domain")) return down(V.auditDomainDead, errorDetail("dns", null));
  if (has("site_down")) {
    const reason = audit.check("site")?.reason ?? "";
    return down(V.auditSiteDown, reason && reason !== "unknown" && KNOWN_ERRORS.has(reason) ? errorDetail(reason, null) : t("Google couldn’t load the homepage"));
  }
  const speedCheck = audit.check("speed");
  if (has("speed_unreachable") || (speedCheck?.status === "failed" && speedCheck.reason === "unreachable")) return down(V.auditUnreachable, t("Google couldn’t load the homepage"));
  return null;
}

const KNOWN_ERRORS = new Set(["dns", "timeout", "refused", "tls", "http", "redirects", "not_html", "blocked", "invalid_url"]);

/** The newer verdict counts; on the same time the audit's, which looked closer. */
function countingVerdict(site: Verdict | null, audit: Verdict | null): Verdict | null {
  if (!site) return audit;
  if (!audit) return site;
  return site.at > audit.at ? site : audit;
}

// ---- Signals ---------------------------------------------------------------------

function signal(
  id: SignalId,
  key: SignalId,
  label: string,
  value: number | null,
  weight: number,
  strength: number,
  typical: number,
  detail: string,
  from: Source,
  at?: number,
): Signal {
  const known = value !== null;
  const s = known ? clamp01(strength) : 0;
  const v = known ? clamp01(value) : null;
  const effective = v === null ? typical : s * v + (1 - s) * typical;
  const out: Signal = { id, key, label, value: v, weight, strength: s, typical, effective, detail, from };
  if (at !== undefined) out.at = at;
  return out;
}

interface Fact {
  value: number;
  detail: string;
  at: number;
  from: Source;
}

/** Of the facts several sources give, the newest; on equal times the later-listed source. */
function newest(...facts: Array<Fact | null>): Fact | null {
  let best: Fact | null = null;
  for (const f of facts) if (f && (!best || f.at >= best.at)) best = f;
  return best;
}

const LIVE_SIGNALS = ["https", "mobile", "speed", "meta", "freshness", "stack", "conversion", "booking", "social", "email", "analytics", "access", "audit"] as const;
type LiveId = (typeof LIVE_SIGNALS)[number];
const LIVE_KEY: Record<LiveId, SignalId> = {
  https: "https", mobile: "mobile", speed: "speed", meta: "meta", freshness: "freshness", stack: "freshness", conversion: "booking",
  booking: "booking", social: "website", email: "website", analytics: "meta", access: "meta", audit: "website",
};
/** Facts the homepage check would supply; the others need the website audit. */
const HOMEPAGE_FACTS = new Set<SignalId>(["reachable", "website", "https", "mobile", "speed", "meta", "freshness", "stack", "booking", "social"]);

function liveLabel(id: LiveId): string {
  switch (id) {
    case "https": return t("HTTPS");
    case "mobile": return t("Mobile viewport");
    case "speed": return t("Homepage load time");
    case "meta": return t("Title & description");
    case "freshness": return t("Site freshness");
    case "stack": return t("Site platform");
    case "conversion": return t("Contact and booking");
    case "booking": return t("Online booking");
    case "social": return t("Social profiles");
    case "email": return t("Email setup");
    case "analytics": return t("Visitor analytics");
    case "access": return t("Accessibility");
    case "audit": return t("Other audit findings");
  }
}

function live(id: LiveId, value: number | null, strength: number, detail: string, from: Source, at?: number, label?: string): Signal {
  return signal(id, LIVE_KEY[id], label ?? liveLabel(id), value, SCORING.quality[id], strength, SCORING.typical[id], detail, from, at);
}

function unknown(id: LiveId, detail = t("Not checked yet")): Signal {
  return live(id, null, 0, detail, HOMEPAGE_FACTS.has(id) ? "website" : "audit");
}

function sectionValue(score: number | undefined): number | null {
  return score === undefined ? null : clamp01((100 - score) / 100);
}

function seconds(ms: number): string {
  return formatNumber(ms / 1000, 1);
}

const MAX_DATE_MS = 8.64e15;

const monthYearFormats = new Map<string, Intl.DateTimeFormat>();

function monthYear(ms: number): string {
  if (quiet) return "";
  const locale = localeFor(lang.value);
  let format = monthYearFormats.get(locale);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { month: "long", year: "numeric", timeZone: "UTC" });
    monthYearFormats.set(locale, format);
  }
  return format.format(new Date(ms));
}

/** How much an outdated platform needs replacing, from a generator or builder text. */
export function generatorRule(generator: string): { value: number; name: string } | null {
  const g = generator.trim();
  if (!g) return null;
  const S = SCORING.stack;
  for (const v of S.versioned) {
    const m = v.pattern.exec(g);
    if (!m) continue;
    const major = m[1] === undefined ? null : Number(m[1].split(".")[0]);
    const name = collapse(m[0]);
    if (major === null) return { value: 0, name };
    for (const [below, value] of v.rules) if (major < below) return { value, name };
    return { value: 0, name };
  }
  const lower = g.toLowerCase();
  const old = DISCONTINUED.find((n) => n.pattern.test(lower));
  if (old) return { value: 1, name: old.name };
  const current = CURRENT.find((n) => n.pattern.test(lower));
  if (current) return { value: 0, name: current.name };
  return null;
}

/** A platform named as a whole word (or words) in a lower-cased generator text. */
function namePatterns(names: readonly string[]): Array<{ name: string; pattern: RegExp }> {
  return names.map((name) => ({ name, pattern: new RegExp(`(?:^|[^a-z0-9])${name.toLowerCase().replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?![a-z0-9])`) }));
}
const DISCONTINUED = namePatterns(SCORING.stack.discontinued);
const CURRENT = namePatterns(SCORING.stack.current);

interface WebPart {
  state: WebState;
  need: number;
  coverage: number;
  /** Every web signal: the live ones and reachability, or the one web signal of the other states. */
  signals: Signal[];
  /** State "live": the live signals (without reachability) and their hazards. */
  liveSignals: Signal[];
  hazard: number;
  reachable: Signal | null;
  downShare: number;
  placeholder: boolean;
  copyrightYear: number | null;
}

interface Ctx {
  b: ScoredBusiness;
  now: number;
  booking: boolean;
  avgSite: number;
  google: boolean;
  site: Obj | null;
  loaded: boolean;
  audit: AuditView | null;
  osm: Obj | null;
}

function networksFound(ctx: Ctx): string[] {
  const names = new Set<string>();
  const links = obj(ctx.osm?.links);
  if (links) for (const k of Object.keys(links)) names.add(networkName(k));
  if (ctx.loaded) for (const s of strings(ctx.site?.social)) names.add(networkName(s));
  const conv = obj(ctx.audit?.done("site")?.data?.conversion);
  for (const s of strings(conv?.social)) names.add(networkName(s));
  return [...names];
}

function noWebsite(ctx: Ctx): WebPart {
  const b = ctx.b;
  const P = SCORING.presence;
  const socialPage = text(ctx.osm?.socialPage) || text(obj(b.google)?.socialPage);
  const networks = networksFound(ctx);
  const social = socialPage !== "" || networks.length > 0;
  const hasEmail = text(ctx.osm?.email) !== "";
  const strength = socialPage
    ? P.socialPage
    : ctx.google
      ? SCORING.googlePresence
      : Math.min(P.max, P.base + (text(b.phone) ? P.phone : 0) + (text(b.hours) ? P.hours : 0) + (text(b.address) ? P.address : 0) + (hasEmail || networks.length > 0 ? P.contact : 0));
  let detail: string;
  if (socialPage) detail = t("Only a social page is listed ({0})", hostOf(socialPage));
  else if (networks.length > 0) detail = t("No website listed, only social profiles ({0})", networks.join(", "));
  else if (ctx.google) detail = t("No website on its listing");
  else if (strength >= 0.65) detail = t("No website listed — the listing is detailed, so it most likely has none");
  else if (strength < 0.45) detail = t("No website listed — the listing has few details, so a site may just be missing from it");
  else detail = t("No website listed");
  const s = signal("website", "website", t("Website"), social ? SCORING.socialOnly : SCORING.noSite, SCORING.web, strength, ctx.avgSite, detail, "listing");
  return { state: social ? "social" : "none", need: s.effective, coverage: s.strength, signals: [s], liveSignals: [], hazard: 0, reachable: null, downShare: 0, placeholder: false, copyrightYear: null };
}

function webPart(ctx: Ctx): WebPart {
  if (text(ctx.b.website) === "") return noWebsite(ctx);
  const siteV = ctx.site ? siteVerdict(ctx.site) : null;
  const auditV = ctx.audit ? auditVerdict(ctx.audit) : null;
  const verdict = countingVerdict(siteV, auditV);
  const fill = (s: Signal): Signal => {
    s.fill = HOMEPAGE_FACTS.has(s.id) && !ctx.loaded ? "windows" : "audit";
    return s;
  };
  if (verdict && !verdict.up) {
    const s = signal("reachable", "reachable", t("Website loads"), verdict.value, SCORING.web, verdict.strength, ctx.avgSite, verdict.detail, verdict.from, verdict.at);
    return { state: "down", need: s.effective, coverage: s.strength, signals: [s], liveSignals: [], hazard: 0, reachable: s, downShare: 0, placeholder: verdict.placeholder, copyrightYear: null };
  }
  if (!ctx.audit && !(verdict && verdict.up)) {
    const signals = [
      signal("website", "website", t("Website"), null, SCORING.web, 0, ctx.avgSite, t("Not checked yet"), "website"),
      unknown("https"),
      unknown("mobile"),
      unknown("speed"),
      unknown("meta"),
      ...(ctx.booking ? [unknown("booking")] : []),
    ].map(fill);
    return { state: "unchecked", need: ctx.avgSite, coverage: 0, signals, liveSignals: [], hazard: 0, reachable: null, downShare: 0, placeholder: false, copyrightYear: null };
  }
  const { signals: measured, copyrightYear } = liveSignals(ctx);
  const withFill = measured.map((s) => (s.strength > 0 ? s : fill(s)));
  let hazard = 0;
  let weighted = 0;
  let known = 0;
  for (const s of withFill) {
    hazard += s.weight * s.effective;
    weighted += s.weight;
    known += s.weight * s.strength;
  }
  const D = 1 - Math.exp(-hazard);
  const reachable = verdict
    ? signal("reachable", "reachable", t("Website loads"), 0, SCORING.web, 1, 0, verdict.detail, verdict.from, verdict.at)
    : fill(signal("reachable", "reachable", t("Website loads"), null, SCORING.web, 0, SCORING.typicalDown, t("Not checked yet"), "website"));
  const d0 = verdict ? 0 : SCORING.typicalDown;
  const need = SCORING.downNeed * d0 + (1 - d0) * D;
  const downShare = need > 0 ? (SCORING.downNeed * d0) / need : 0;
  const coverage = (weighted > 0 ? known / weighted : 0) * (verdict ? 1 : SCORING.unverifiedCoverage);
  return { state: "live", need, coverage, signals: [...withFill, reachable], liveSignals: withFill, hazard, reachable, downShare, placeholder: false, copyrightYear };
}

function liveSignals(ctx: Ctx): { signals: Signal[]; copyrightYear: number | null } {
  const { site, loaded, audit } = ctx;
  const siteAt = num(site?.checkedAt) ?? 0;
  const tech = audit?.done("tech");
  const techData = tech && tech.data?.via === "tech" ? tech.data : null;
  const techAt = tech?.at ?? 0;
  const auditSite = audit?.done("site") ?? null;
  const siteData = auditSite?.data ?? null;
  const speed = audit?.done("speed")?.data ?? null;
  const sections = audit?.sections ?? {};
  const flags = Array.isArray(techData?.flags) ? techData.flags.map(obj).filter((f): f is Obj => f !== null) : [];
  const flag = (kind: string) => flags.find((f) => f.kind === kind) ?? null;
  const out: Signal[] = [];
  const usedSections = new Set<Section>();
  const section = (name: Section) => {
    const v = sectionValue(sections[name]);
    if (v !== null) usedSections.add(name);
    return v;
  };
  const auditAt = audit?.at;

  // https
  {
    const httpsFact = (https: unknown, certValid: unknown, at: number, from: Source): Fact | null => {
      if (typeof https !== "boolean") return null;
      if (!https) return { value: SCORING.https.none, detail: t("Loads without HTTPS"), at, from };
      return certValid === false ? { value: SCORING.https.invalidCert, detail: t("HTTPS certificate isn’t valid"), at, from } : { value: SCORING.https.valid, detail: t("Loads over HTTPS"), at, from };
    };
    const fact = newest(
      loaded ? httpsFact(site?.https, site?.certValid, siteAt, "website") : null,
      techData && typeof techData.https === "boolean" ? httpsFact(techData.https, true, techAt, "audit") : null,
      siteData ? httpsFact(siteData.https, obj(siteData.security)?.certValid, auditSite!.at, "audit") : null,
    );
    const sv = section("security");
    if (sv !== null) {
      const value = Math.max(fact?.value ?? 0, sv);
      const detail = fact && fact.value > 0 ? fact.detail : sv > 0 || !fact ? t("Security {0}/100 in the website audit", sections.security) : fact.detail;
      out.push(live("https", value, 1, detail, "audit", auditAt, t("Security")));
    } else if (fact) out.push(live("https", fact.value, 1, fact.detail, fact.from, fact.at));
    else out.push(unknown("https"));
  }

  // mobile
  {
    const viewportFact = (viewport: unknown, at: number, from: Source): Fact | null =>
      typeof viewport !== "boolean" ? null : viewport ? { value: SCORING.mobile.viewport, detail: t("Has a mobile viewport tag"), at, from } : { value: SCORING.mobile.none, detail: t("No mobile viewport tag — likely not mobile-friendly"), at, from };
    const fact = newest(
      loaded ? viewportFact(site?.viewport, siteAt, "website") : null,
      techData ? viewportFact(!flag("no_viewport"), techAt, "audit") : null,
      siteData ? viewportFact(obj(siteData.mobile)?.viewport, auditSite!.at, "audit") : null,
    );
    const sv = section("mobile");
    if (sv !== null) {
      const value = Math.max(fact?.value ?? 0, sv);
      const detail = fact && fact.value > 0 ? fact.detail : sv > 0 || !fact ? t("Mobile {0}/100 in the website audit", sections.mobile) : fact.detail;
      out.push(live("mobile", value, SCORING.mobile.sectionStrength, detail, "audit", auditAt));
    } else if (fact) out.push(live("mobile", fact.value, SCORING.mobile.factStrength, fact.detail, fact.from, fact.at));
    else out.push(unknown("mobile"));
  }

  // speed
  {
    const S = SCORING.speed;
    const perf = num(speed?.performance);
    const lcpMs = num(speed?.lcpMs);
    const field = text(obj(speed?.field)?.overall);
    const verdict = Object.hasOwn(S.field, field) ? S.field[field]! : null;
    const p = perf === null ? null : clamp01((SCORING.pagespeed.good - perf) / SCORING.pagespeed.span);
    const l = lcpMs === null ? null : clamp01((lcpMs - S.lcp.good) / S.lcp.span);
    const a = p !== null && l !== null ? S.blend.performance * p + S.blend.lcp * l : (p ?? l);
    if (speed && (a !== null || verdict !== null)) {
      const value = a === null ? verdict! : verdict === null ? a : (1 - S.fieldShare) * a + S.fieldShare * verdict;
      const lcpText = text(speed.lcp) || (lcpMs !== null ? t("{0} s", seconds(lcpMs)) : "");
      let detail =
        perf === null
          ? lcpText
            ? t("Main content appears after {0} on a phone (Google PageSpeed).", lcpText)
            : ""
          : lcpText
            ? t("Mobile speed {0}/100 · main content after {1}", Math.round(perf), lcpText)
            : t("Mobile speed {0}/100", Math.round(perf));
      if (verdict !== null) {
        const fieldText = field === "SLOW" ? t("slow for real visitors") : field === "AVERAGE" ? t("average for real visitors") : t("fast for real visitors");
        detail = detail ? `${detail} · ${fieldText}` : fieldText;
      }
      out.push(live("speed", value, 1, detail, "audit", audit!.done("speed")!.at, t("Speed on phones")));
    } else if (loaded && num(site?.responseMs) !== null) {
      const measured = num(site?.responseMs)!;
      const ms = site?.https === true && site?.certValid === false ? measured * S.invalidCertFactor : measured;
      const n = ms > 0 ? 1 / (1 + Math.pow(S.slowMs / ms, S.slowShape)) : 0;
      const kb = (num(site?.bytes) ?? 0) / 1024;
      const heavy = site?.truncated === true ? 1 : clamp01((kb - S.heavyKb) / S.heavySpanKb);
      const value = clamp01(1 - (1 - n) * (1 - S.heavyShare * heavy));
      out.push(live("speed", value, SCORING.loadTimeTrust, t("Loaded in {0} s · {1} KB of HTML", seconds(measured), Math.round(kb)), "website", siteAt));
    } else out.push(unknown("speed"));
  }

  // meta
  {
    const M = SCORING.meta;
    const seo = obj(siteData?.seo);
    const fromAudit = seo !== null;
    const rawTitle = fromAudit ? seo.title : loaded ? site?.title : undefined;
    const rawDescription = fromAudit ? seo.description : loaded ? site?.description : undefined;
    let check: { value: number; detail: string } | null = null;
    if (fromAudit || loaded) {
      const title = collapse(typeof rawTitle === "string" ? rawTitle : "");
      const hasDescription = typeof rawDescription === "string" ? rawDescription.trim() !== "" : rawDescription === true;
      const host = hostOf(text(siteData?.finalUrl) || text(site?.finalUrl) || text(site?.url) || text(ctx.b.website)).replace(/^www\./, "");
      const lower = title.toLowerCase();
      const generic = M.generic.test(title) || M.genericCms.test(title) || lower === host || lower === `www.${host}`;
      const titlePart = !title ? M.noTitle : generic ? M.genericTitle : title.length < M.shortChars ? M.shortTitle : title.length > M.longChars ? M.longTitle : 0;
      const descriptionPart = hasDescription ? 0 : M.noDescription;
      const parts: string[] = [];
      if (!title) parts.push(t("No page title"));
      else if (generic) parts.push(t("Generic page title (“{0}”)", title));
      else if (titlePart === M.shortTitle) parts.push(t("Very short page title (“{0}”)", title));
      else if (titlePart === M.longTitle) parts.push(t("Page title over 70 characters"));
      if (!hasDescription) parts.push(t("No meta description"));
      check = { value: (titlePart + descriptionPart) / 2, detail: parts.length ? parts.join(" · ") : t("Has a page title and a description") };
    }
    const mix = (sv: number) => (check ? M.titleShare * check.value + M.sectionShare * sv : sv);
    const sv = section("seo");
    const q = num(speed?.seo);
    if (sv !== null) {
      out.push(live("meta", mix(sv), 1, check && check.value > 0 ? check.detail : t("Search basics {0}/100 in the website audit", sections.seo), "audit", auditAt));
    } else if (q !== null) {
      const pv = clamp01((M.pagespeedGood - q) / M.pagespeedSpan);
      out.push(live("meta", mix(pv), 1, check && check.value > 0 ? check.detail : t("Search basics {0}/100 in Google PageSpeed", Math.round(q)), "audit", audit!.done("speed")!.at));
    } else if (check) out.push(live("meta", check.value, M.checkStrength, check.detail, fromAudit ? "audit" : "website", fromAudit ? auditSite!.at : siteAt));
    else out.push(unknown("meta"));
  }

  // freshness
  let copyrightYear: number | null = null;
  {
    const F = SCORING.freshness;
    const year = (v: unknown) => {
      const y = num(v);
      return y !== null && y >= F.firstYear ? y : null;
    };
    copyrightYear = (loaded ? year(site?.copyrightYear) : null) ?? year(siteData?.copyrightYear) ?? year(flag("old_copyright")?.year);
    const currentYear = new Date(ctx.now).getFullYear();
    const y = copyrightYear === null ? null : clamp01((Math.max(0, currentYear - copyrightYear) - F.graceYears) / F.spanYears);
    const history = audit?.done("history");
    // A time outside what a date can hold would make the month unprintable: treat it as unknown.
    const lastChange = num(history?.data?.lastChange) !== null && Math.abs(history!.data!.lastChange as number) <= MAX_DATE_MS ? (history!.data!.lastChange as number) : null;
    if (history && lastChange !== null && history.data?.capped !== true) {
      const years = Math.max(0, (ctx.now - lastChange) / (F.yearDays * SCORING.dayMs));
      const h = clamp01((years - F.graceYears) / F.spanYears);
      const value = y === null ? h : F.copyrightShare * y + F.archiveShare * h;
      out.push(live("freshness", value, 1, t("Last change the Internet Archive saw: {0}", monthYear(lastChange)), "audit", history.at));
    } else if (y !== null) {
      const from: Source = loaded && year(site?.copyrightYear) !== null ? "website" : "audit";
      out.push(live("freshness", y, F.copyrightStrength, t("Copyright notice says {0}", copyrightYear), from, from === "website" ? siteAt : auditAt));
    } else out.push(unknown("freshness", loaded || siteData ? t("No copyright year on the homepage") : t("Not checked yet")));
  }

  // stack
  {
    const S = SCORING.stack;
    let flagged: { value: number; detail: string } | null = null;
    const php = flag("old_php");
    const wp = flag("old_wordpress");
    const jq = flag("old_jquery");
    const version = (f: Obj) => text(f.version) || (typeof f.version === "number" ? String(f.version) : "");
    if (php) flagged = { value: S.flags.old_php!, detail: t("Runs {0}, no longer patched", collapse(`PHP ${version(php)}`)) };
    else if (wp) flagged = { value: S.flags.old_wordpress!, detail: t("Runs {0}, several versions behind", collapse(`WordPress ${version(wp)}`)) };
    else if (jq) flagged = { value: S.flags.old_jquery!, detail: t("Uses jQuery {0}, an old version", version(jq)) };
    // Only the homepage's own generator text is judged by its version; a
    // builder the audit names only says what the site is made with.
    const rule = generatorRule(loaded ? text(site?.generator) : "");
    const builder = text(techData?.builder);
    const ruleDetail = (r: { value: number; name: string }) =>
      r.value >= 1 ? t("Runs {0}, no longer patched", r.name) : r.value > 0 ? t("Runs {0}, several versions behind", r.name) : t("Built with {0}", r.name);
    if (flagged) {
      const value = Math.max(flagged.value, rule?.value ?? 0);
      out.push(live("stack", value, 1, rule && rule.value > flagged.value ? ruleDetail(rule) : flagged.detail, "audit", techAt));
    } else if (rule) {
      out.push(live("stack", rule.value, rule.value > 0 ? S.needStrength : S.currentStrength, ruleDetail(rule), "website", siteAt));
    } else if (builder) {
      out.push(live("stack", 0, S.builderStrength, t("Built with {0}", builder), "audit", techAt));
    } else out.push(unknown("stack", loaded ? t("The platform isn’t named on the homepage") : t("Not checked yet")));
  }

  // conversion, booking
  {
    const sv = section("conversion");
    const conv = obj(siteData?.conversion);
    if (sv !== null) {
      const missing: string[] = [];
      if (conv) {
        if (!conv.tel) missing.push(t("click-to-call"));
        if (!conv.form) missing.push(t("a contact form"));
        if (ctx.booking && strings(conv.booking).length === 0) missing.push(t("online booking"));
        if (!conv.map) missing.push(t("a map or directions"));
      }
      const detail = missing.length ? t("Missing on its website: {0}", joinList(missing)) : t("Contact and booking {0}/100 in the website audit", sections.conversion);
      out.push(live("conversion", sv, 1, detail, "audit", auditAt));
    } else if (ctx.booking) {
      const found = [...new Set([...(loaded ? strings(site?.booking) : []), ...strings(techData?.booking), ...strings(conv?.booking)])];
      if (found.length) out.push(live("booking", SCORING.booking.found, 1, t("Booking found: {0}", found.join(", ")), loaded ? "website" : "audit", loaded ? siteAt : auditAt));
      else if (loaded || techData || siteData) out.push(live("booking", SCORING.booking.none, SCORING.booking.noneStrength, t("No booking widget or link on the homepage"), loaded ? "website" : "audit", loaded ? siteAt : auditAt));
      else out.push(unknown("booking"));
    }
  }

  // social
  {
    const networks = networksFound(ctx);
    if (networks.length) out.push(live("social", SCORING.social.found, 1, t("Social profiles: {0}", networks.join(", ")), loaded ? "website" : "audit", loaded ? siteAt : auditAt));
    else if (loaded || siteData) out.push(live("social", SCORING.social.none, SCORING.social.noneStrength, t("No social profiles linked from its homepage"), loaded ? "website" : "audit", loaded ? siteAt : auditAt));
    else out.push(unknown("social"));
  }

  // email
  {
    const E = SCORING.email;
    const mail = audit?.done("email");
    const published = text(obj(ctx.b.publishedEmail)?.email).toLowerCase();
    const domain = published.includes("@") ? published.slice(published.lastIndexOf("@") + 1) : "";
    if (mail) {
      const d = mail.data!;
      let value: number;
      let detail: string;
      if (d.mxProblem === "none") {
        value = E.noMx;
        detail = t("Can’t receive email");
      } else {
        value = clamp01(1 - (num(d.points) ?? 0) / E.maxPoints);
        detail =
          d.spfProblem === "plus_all" ? t("Anyone can send email as this domain")
          : d.dmarcProblem === "missing" ? t("No DMARC: mail may land in spam")
          : d.spfProblem === "missing" ? t("No SPF record")
          : d.dmarcProblem === "test_mode" ? t("DMARC in test mode")
          : d.dmarcProblem === "partial" ? t("DMARC partly enforced")
          : d.dmarcProblem === "monitor_only" || d.dmarcProblem === "no_policy" ? t("DMARC only monitors")
          : t("Email records look fine (MX, SPF, DMARC)");
      }
      out.push(live("email", value, 1, detail, "audit", mail.at));
    } else if (domain && E.freeMailDomains.includes(domain)) {
      out.push(live("email", E.freeMail, E.freeMailStrength, t("Uses {0}, not an address on its own domain", domain), "website"));
    } else out.push(unknown("email"));
  }

  // analytics
  {
    const A = SCORING.analytics;
    const names = techData && Array.isArray(techData.analytics) ? strings(techData.analytics) : null;
    if (names) {
      const onlyUniversal = names.length > 0 ? names.every((n) => A.universalName.test(n)) || (flag("universal_analytics") !== null && names.every((n) => /google analytics/i.test(n))) : false;
      if (names.length === 0 && flag("universal_analytics") === null) out.push(live("analytics", A.none, A.strength, t("No analytics: visits aren’t measured"), "audit", techAt));
      else if (onlyUniversal || names.length === 0) out.push(live("analytics", A.universalOnly, A.strength, t("Only old Google Analytics code"), "audit", techAt));
      else out.push(live("analytics", A.found, A.strength, t("Analytics: {0}", names.join(", ")), "audit", techAt));
    } else out.push(unknown("analytics"));
  }

  // access
  {
    const sv = section("accessibility");
    const a = num(speed?.accessibility);
    const pv = a === null ? null : clamp01((SCORING.access.good - a) / SCORING.access.span);
    if (sv !== null) out.push(live("access", Math.max(sv, pv ?? 0), 1, t("Accessibility: {0}/100", Math.round(Math.min(sections.accessibility!, a ?? 100))), "audit", auditAt));
    else if (pv !== null) out.push(live("access", pv, 1, t("Accessibility: {0}/100", Math.round(a!)), "audit", audit!.done("speed")!.at));
    else out.push(unknown("access"));
  }

  // other audit findings
  if (audit) {
    const A = SCORING.audit;
    const excluded = new Set<string>(A.covered);
    for (const s of usedSections) for (const id of A.sectionFindings[s] ?? []) excluded.add(id);
    const rest = audit.findings.filter((f) => !excluded.has(f.id));
    const sum = rest.reduce((acc, f) => acc + (Object.hasOwn(A.severity, f.severity) ? A.severity[f.severity]! : A.otherSeverity), 0);
    const detail =
      rest.length > 0 && rest.every((f) => A.mismatch.includes(f.id))
        ? t("Its website shows a different phone number or address than its listing")
        : tn(rest.length, "{0} other finding in the website audit", "{0} other findings in the website audit");
    out.push(live("audit", clamp01(sum / A.span), 1, detail, "audit", audit.at));
  }
  return { signals: out, copyrightYear };
}

// ---- Listing and review signals ----------------------------------------------------

function listingSignals(ctx: Ctx): Signal[] {
  const w = ctx.google ? SCORING.googleListing : SCORING.listing;
  const b = ctx.b;
  const one = (id: "hours" | "phone" | "address", key: SignalId, label: string, has: boolean, yes: string, no: string) =>
    signal(id, key, label, has ? 0 : 1, w[id], 1, 0, has ? yes : no, "listing");
  return [
    one("hours", "hours", t("Opening hours"), text(b.hours) !== "", t("Opening hours listed"), t("No opening hours on its listing")),
    one("phone", "phone", t("Phone number"), text(b.phone) !== "", t("Phone number listed"), t("No phone number on its listing")),
    one("address", "phone", t("Address"), text(b.address) !== "", t("Street address listed"), t("No street address on its listing")),
  ];
}

function reviewSignals(ctx: Ctx, mult: { reviews: number; rating: number }): Signal[] {
  const count = num(ctx.b.reviewCount);
  if (!ctx.google || count === null) return [];
  const R = SCORING.reputation;
  const out: Signal[] = [];
  const rating = num(ctx.b.rating);
  if (rating !== null) {
    const shown = formatNumber(rating, 1);
    const detail = rating >= R.rating.good ? t("Rated {0}★ on its listing", shown) : count < R.rating.fewReviews ? t("Rated {0}★ on its listing, from only a few reviews", shown) : t("Rated {0}★ on its listing, below what most customers look for", shown);
    out.push(signal("rating", "reviews", t("Rating"), clamp01((R.rating.good - rating) / R.rating.span), R.rating.weight * mult.rating, 1 - Math.exp(-Math.max(0, count) / R.rating.trust), R.rating.typical, detail, "listing"));
  }
  const value = clamp01(1 / (1 + Math.pow(Math.max(0, count) / R.reviews.half, R.reviews.shape)));
  const detail = count === 0 ? t("No reviews on its listing yet") : value >= R.reviews.few ? tn(count, "Only {0} review on its listing", "Only {0} reviews on its listing") : tn(count, "{0} review on its listing", "{0} reviews on its listing");
  out.push(signal("reviews", "reviews", t("Reviews"), value, R.reviews.weight * mult.reviews, 1, 0, detail, "listing"));
  return out;
}

// ---- The fact score ------------------------------------------------------------------

function row(s: Signal, points: number, known = s.strength > 0, label = s.label, detail = s.detail): ScoreRow {
  const r: ScoreRow = { id: s.id, key: s.key, label, detail, value: s.value, strength: s.strength, typical: s.typical, effective: s.effective, points, from: s.from, known };
  if (s.at !== undefined) r.at = s.at;
  if (s.fill !== undefined) r.fill = s.fill;
  return r;
}

function byPoints(a: ScoreRow, b: ScoreRow): number {
  if (a.points !== b.points) return b.points - a.points;
  return a.known === b.known ? 0 : a.known ? -1 : 1;
}

/**
 * The fact score of a business. Without `detailed`, only the numbers are
 * computed: no sentences and no explanation rows.
 */
export function factScoreUncached(b: ScoredBusiness, now: number, auditIn: AuditInput | null, mult: { reviews: number; rating: number }, detailed = true): FactScore {
  const was = quiet;
  quiet = !detailed;
  try {
    return compute(b, now, auditIn, mult, detailed);
  } finally {
    quiet = was;
  }
}

function compute(b: ScoredBusiness, now: number, auditIn: AuditInput | null, mult: { reviews: number; rating: number }, detailed: boolean): FactScore {
  const cat = categoryInfo(b.category);
  const site = obj(b.site);
  const ctx: Ctx = {
    b,
    now,
    booking: cat.booking,
    avgSite: cat.booking ? SCORING.avgSite.booking : SCORING.avgSite.other,
    google: b.source === "google",
    site,
    loaded: site?.ok === true,
    audit: auditIn && usableAudit(auditIn, b) ? auditView(auditIn) : null,
    osm: obj(b.osm),
  };
  const W = cat.web * SCORING.web;
  const web = webPart(ctx);
  const listing = listingSignals(ctx);
  const reviews = reviewSignals(ctx, mult);
  const others = [...listing, ...reviews];
  const webNeed = W * web.need;
  let d = webNeed;
  for (const s of others) d += s.weight * s.effective;

  const brand = text(ctx.osm?.brand);
  let chained = d;
  let sameName = false;
  if (brand) {
    sameName = normaliseName(brand) === normaliseName(String(b.name ?? ""));
    chained = d * (sameName ? SCORING.chain.sameName : SCORING.chain.brand);
  }
  const exact = curve(chained);
  const v = curve(d);
  const points = (c: number) => (d > 0 ? (v * c) / d : 0);

  let listingWeight = 0;
  let listingKnown = 0;
  for (const s of others) {
    listingWeight += s.weight;
    listingKnown += s.weight * s.strength;
  }
  const coverage = clamp01((W * web.coverage + listingKnown) / Math.max(SCORING.coverageFloor, W + listingWeight));

  const rows: ScoreRow[] = [];
  const pending: ScoreRow[] = [];
  if (!detailed) {
    // numbers only
  } else if (web.state === "live") {
    const downPart = webNeed * web.downShare;
    const rest = webNeed - downPart;
    for (const s of web.liveSignals) {
      const p = web.hazard > 0 ? points((rest * s.weight * s.effective) / web.hazard) : 0;
      (s.strength > 0 ? rows : pending).push(row(s, p));
    }
    const r = web.reachable!;
    if (r.strength > 0) rows.push(row(r, 0));
    else pending.push(row(r, points(downPart)));
  } else if (web.state === "unchecked") {
    const [website, ...rest] = web.signals;
    rows.push(row(website!, points(webNeed), false, t("Website not checked yet"), t("Counted as an average website until it’s checked")));
    for (const s of rest) pending.push(row(s, 0));
  } else {
    rows.push(row(web.signals[0]!, points(webNeed)));
  }
  if (detailed) for (const s of others) rows.push(row(s, points(s.weight * s.effective)));
  rows.sort(byPoints);
  pending.sort(byPoints);

  const chain: ChainRow | null = brand
    ? {
        label: sameName ? t("Brand on its listing") : t("Part of a chain"),
        detail: sameName ? t("{0} may have several locations sharing one website", brand) : t("{0}: head office usually runs the website and listings of its locations", brand),
        points: exact - v,
        sameName,
      }
    : null;

  let known = 0;
  for (const s of web.signals) if (s.strength > 0) known++;
  for (const s of others) if (s.strength > 0) known++;
  const all = detailed ? [...web.signals, ...others] : [];
  return {
    score: Math.round(exact),
    exact,
    used: all.filter((s) => s.strength > 0),
    unchecked: all.filter((s) => s.strength === 0),
    coverage,
    confidence: confidenceOf(coverage),
    facts: known + (chain ? 1 : 0),
    rows,
    pending,
    chain,
    state: web.state,
    audited: ctx.audit !== null,
    checked: site !== null && num(site.checkedAt) !== null,
    placeholder: web.placeholder,
    copyrightYear: web.copyrightYear,
    d,
    chained,
  };
}

/** The facts line and the coverage line under a real business's score. */
export function factTexts(f: FactScore): { facts: string; coverage: string } {
  const based = f.audited
    ? tn(f.facts, "Based on {0} fact from its listing, website and audit", "Based on {0} facts from its listing, website and audit")
    : f.checked
      ? tn(f.facts, "Based on {0} fact from its listing and website", "Based on {0} facts from its listing and website")
      : tn(f.facts, "Based on {0} fact from its listing", "Based on {0} facts from its listing");
  const conf = f.confidence === "high" ? t("high confidence") : f.confidence === "medium" ? t("medium confidence") : t("low confidence");
  const pct = Math.round(f.coverage * 100);
  // Unknown facts are not all pending rows: a rating from no reviews, or the
  // website of an unchecked site, is listed among the rows.
  const unknownFacts = f.pending.length > 0 || f.rows.some((r) => !r.known);
  const coverage =
    f.state === "unchecked"
      ? t("{0}% of the evidence is known. The website hasn’t been checked yet, so it counts as an average one.", pct)
      : f.state === "none" && f.confidence !== "high"
        ? t("{0}% of the evidence is known. Its listing has few details, so a website may simply be missing from it.", pct)
        : unknownFacts
          ? t("{0}% of the evidence is known. Facts not checked yet count as typical, never as good or bad.", pct)
          : t("{0}% of the evidence is known.", pct);
  return { facts: `${based} · ${conf}`, coverage };
}
