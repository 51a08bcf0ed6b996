// Reading one PageSpeed report into the speed record and what the live view
// shows beside it. Reports come from Google's servers, so every field is
// checked where it is read.

import {
  AUDIT_ITEM_CHARS, AUDIT_ITEMS_KEPT, SELECTED_AUDITS, SPEED_FIXES_KEPT,
  type FieldCategory, type FieldData, type SelectedAudit, type SelectedAuditId, type SpeedFix, type SpeedRecord,
} from "../types.ts";
import type { PagespeedReport } from "./pagespeed-outcome.ts";

export const OPPORTUNITIES_KEPT = 8;
export const WARNINGS_KEPT = 3;
/** An audit scoring at least this is not worth fixing first. */
const OPPORTUNITY_BELOW = 0.9;
const NOT_SCORED = new Set(["informative", "manual", "notApplicable"]);

type Obj = Record<string, unknown>;

const obj = (v: unknown): Obj | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown): string | null => (typeof v === "string" ? v : null);

export interface LabMetric {
  ms: number | null;
  display: string | null;
}

export interface FieldReading extends FieldData {
  fcpMs?: number;
  fcp?: FieldCategory;
  ttfbMs?: number;
  ttfb?: FieldCategory;
}

/** Everything read from one run: the record kept, and what only the live view and fresh report show. */
export interface SpeedReading extends SpeedRecord {
  field: FieldReading | null;
  lab: { fcp: LabMetric; lcp: LabMetric; tbt: LabMetric; cls: number | null; speedIndex: LabMetric };
  opportunities: SpeedFix[];
  screenshot: string | null;
  warnings: string[];
}

function categoryScore(categories: Obj | null, id: string): number | null {
  const score = num(obj(categories?.[id])?.score);
  return score === null ? null : Math.round(score * 100);
}

function lab(audits: Obj, id: string): LabMetric {
  const a = obj(audits[id]);
  const ms = num(a?.numericValue);
  return { ms: ms === null ? null : Math.round(ms), display: str(a?.displayValue) };
}

// ---- Real visitors ----------------------------------------------------------------

const FIELD_METRICS: ReadonlyArray<readonly [source: string, ms: keyof FieldReading, category: keyof FieldReading]> = [
  ["LARGEST_CONTENTFUL_PAINT_MS", "lcpMs", "lcp"],
  ["INTERACTION_TO_NEXT_PAINT", "inpMs", "inp"],
  ["CUMULATIVE_LAYOUT_SHIFT_SCORE", "cls100", "cls"],
  ["FIRST_CONTENTFUL_PAINT_MS", "fcpMs", "fcp"],
  ["EXPERIMENTAL_TIME_TO_FIRST_BYTE", "ttfbMs", "ttfb"],
];

function fieldCategory(v: unknown): FieldCategory | null {
  return v === "FAST" || v === "AVERAGE" || v === "SLOW" ? v : null;
}

function fieldOf(experience: Obj | null, scope: "page" | "origin"): FieldReading | null {
  const metrics = obj(experience?.metrics);
  const overall = fieldCategory(experience?.overall_category);
  if (!metrics || !overall) return null;
  const field: FieldReading = { overall, scope };
  let any = false;
  for (const [source, ms, category] of FIELD_METRICS) {
    const m = obj(metrics[source]);
    const percentile = num(m?.percentile);
    const cat = fieldCategory(m?.category);
    if (percentile === null || !cat) continue;
    Object.assign(field, { [ms]: percentile, [category]: cat });
    any = true;
  }
  return any ? field : null;
}

/** The page's own visitors when PageSpeed has them (not an origin fallback), else the whole origin's. */
export function readField(report: Obj): FieldReading | null {
  const page = obj(report.loadingExperience);
  const ownPage = page && page.origin_fallback !== true ? fieldOf(page, "page") : null;
  return ownPage ?? fieldOf(obj(report.originLoadingExperience), "origin");
}

// ---- Opportunities ----------------------------------------------------------------

interface AuditRef {
  id: string;
  group: string | null;
}

function performanceRefs(categories: Obj | null): AuditRef[] {
  const refs = obj(categories?.performance)?.auditRefs;
  if (!Array.isArray(refs)) return [];
  return refs.flatMap((r) => {
    const id = str(obj(r)?.id);
    return id ? [{ id, group: str(obj(r)?.group) }] : [];
  });
}

/**
 * Newer reports group their insight audits as "insights"; local runs hide
 * them and list the classic audits as "diagnostics". Use the insights when
 * the report has them, else the classic audits; never the metrics.
 */
export function opportunityIds(categories: Obj | null): string[] {
  const refs = performanceRefs(categories);
  const insights = refs.some((r) => r.group === "insights");
  return refs.filter((r) => (insights ? r.group === "insights" : r.group !== "metrics" && r.group !== "hidden")).map((r) => r.id);
}

/** The larger of an audit's overall saving and its largest metric saving other than layout shift. */
export function savingsMs(audit: Obj): number {
  let best = num(obj(audit.details)?.overallSavingsMs) ?? 0;
  const metrics = obj(audit.metricSavings);
  for (const [metric, value] of Object.entries(metrics ?? {})) {
    const n = num(value);
    if (metric !== "CLS" && n !== null && n > best) best = n;
  }
  return best;
}

export function readOpportunities(categories: Obj | null, audits: Obj): SpeedFix[] {
  const found: Array<SpeedFix & { score: number }> = [];
  for (const id of opportunityIds(categories)) {
    const a = obj(audits[id]);
    const score = num(a?.score);
    if (!a || score === null || score >= OPPORTUNITY_BELOW || NOT_SCORED.has(str(a.scoreDisplayMode) ?? "")) continue;
    found.push({ title: str(a.title) ?? id, display: str(a.displayValue) ?? "", savingsMs: Math.round(savingsMs(a)), score });
  }
  found.sort((x, y) => y.savingsMs - x.savingsMs || x.score - y.score);
  return found.slice(0, OPPORTUNITIES_KEPT).map(({ title, display, savingsMs: ms }) => ({ title, display, savingsMs: ms }));
}

// ---- Selected audits ----------------------------------------------------------------

function cut(text: string, max: number): string {
  return text.length <= max ? text : `${text.slice(0, max - 1)}…`;
}

/** What names one listed item: the element's snippet or label, else its address. */
function itemText(item: unknown): string | null {
  const i = obj(item);
  const node = obj(i?.node);
  const source = obj(i?.source);
  return str(node?.snippet) ?? str(node?.nodeLabel) ?? str(i?.url) ?? str(source?.url) ?? str(i?.label) ?? str(i?.description);
}

export function readSelectedAudit(audit: Obj): SelectedAudit {
  const score = num(audit.score);
  const result: SelectedAudit = { score };
  const items = obj(audit.details)?.items;
  if (score !== null && score < 1 && Array.isArray(items)) {
    result.count = items.length;
    result.items = items.flatMap((i) => {
      const text = itemText(i);
      return text ? [cut(text, AUDIT_ITEM_CHARS)] : [];
    }).slice(0, AUDIT_ITEMS_KEPT);
  }
  return result;
}

function readSelected(audits: Obj): Partial<Record<SelectedAuditId, SelectedAudit>> {
  const out: Partial<Record<SelectedAuditId, SelectedAudit>> = {};
  for (const id of SELECTED_AUDITS) {
    const a = obj(audits[id]);
    if (a) out[id] = readSelectedAudit(a);
  }
  return out;
}

// ---- The whole report ----------------------------------------------------------------

function screenshotOf(audits: Obj): string | null {
  const data = str(obj(obj(audits["final-screenshot"])?.details)?.data);
  return data && /^data:image\/[a-z+.-]+;base64,/i.test(data) ? data : null;
}

export function readPagespeed(report: PagespeedReport): SpeedReading {
  const lh = report.lighthouseResult;
  const categories = obj(lh.categories);
  const audits = obj(lh.audits) ?? {};
  const cls = num(obj(audits["cumulative-layout-shift"])?.numericValue);
  const metrics = {
    fcp: lab(audits, "first-contentful-paint"),
    lcp: lab(audits, "largest-contentful-paint"),
    tbt: lab(audits, "total-blocking-time"),
    cls: cls === null ? null : Math.round(cls * 1000) / 1000,
    speedIndex: lab(audits, "speed-index"),
  };
  const opportunities = readOpportunities(categories, audits);
  const warnings = Array.isArray(lh.runWarnings) ? lh.runWarnings.filter((w): w is string => typeof w === "string") : [];
  return {
    performance: categoryScore(categories, "performance"),
    seo: categoryScore(categories, "seo"),
    accessibility: categoryScore(categories, "accessibility"),
    bestPractices: categoryScore(categories, "best-practices"),
    lcp: metrics.lcp.display,
    lcpMs: metrics.lcp.ms,
    cls: metrics.cls,
    tbtMs: metrics.tbt.ms,
    field: readField(report),
    fixes: opportunities.slice(0, SPEED_FIXES_KEPT),
    audits: readSelected(audits),
    finalUrl: str(lh.finalDisplayedUrl) ?? str(lh.finalUrl) ?? str(lh.requestedUrl) ?? "",
    lab: metrics,
    opportunities,
    screenshot: screenshotOf(audits),
    warnings: warnings.slice(0, WARNINGS_KEPT),
  };
}

/** Only the speed record's own fields: what the workspace keeps of a run. */
export function speedRecord(r: SpeedRecord): SpeedRecord {
  const field: FieldData | null = r.field
    ? Object.fromEntries(Object.entries(r.field).filter(([k]) => ["overall", "scope", "lcpMs", "lcp", "inpMs", "inp", "cls100", "cls"].includes(k))) as unknown as FieldData
    : null;
  return {
    performance: r.performance, seo: r.seo, accessibility: r.accessibility, bestPractices: r.bestPractices,
    lcp: r.lcp, lcpMs: r.lcpMs, cls: r.cls, tbtMs: r.tbtMs, field,
    fixes: r.fixes.slice(0, SPEED_FIXES_KEPT), audits: r.audits, finalUrl: r.finalUrl,
  };
}
