// Google PageSpeed: the phone and computer scores, real-visitor data, and the
// selected audits that stand in for the site check when it has no data.

import type { FieldCategory } from "../types.ts";
import { doneData, num, obj, str, type Obj } from "./read.ts";
import type { RuleContext } from "./context.ts";

const FAILING_AUDIT = 0.5;

interface AuditView {
  score: number | null;
  items: number;
}

function auditOf(speed: Obj, id: string): AuditView | null {
  const a = obj(obj(speed.audits)?.[id]);
  if (!a) return null;
  const items = Array.isArray(a.items) ? a.items.length : 0;
  return { score: num(a.score), items: num(a.count) ?? items };
}

function failing(speed: Obj, id: string): AuditView | null {
  const a = auditOf(speed, id);
  return a && a.score !== null && a.score < FAILING_AUDIT ? a : null;
}

/** The LCP as PageSpeed wrote it, or else its milliseconds. */
function lcpDetails(speed: Obj): { s?: string; ms?: number } {
  const text = str(speed.lcp).trim();
  if (text) return { s: text };
  const ms = num(speed.lcpMs);
  return ms === null ? {} : { ms };
}

const FIELD_METRICS = [
  { name: "LCP", value: "lcpMs", category: "lcp" },
  { name: "INP", value: "inpMs", category: "inp" },
  { name: "CLS", value: "cls100", category: "cls" },
] as const;

const NOT_FAST: ReadonlySet<unknown> = new Set<FieldCategory>(["AVERAGE", "SLOW"]);

function fieldRule(speed: Obj, { out }: RuleContext): void {
  const field = obj(speed.field);
  const overall = field?.overall;
  if (!field || (overall !== "SLOW" && overall !== "AVERAGE")) return;
  const metric = FIELD_METRICS.find((m) => NOT_FAST.has(field[m.category]) && num(field[m.value]) !== null);
  const details = metric ? { s: metric.name, ms: num(field[metric.value])! } : {};
  if (overall === "SLOW") out.add("cwv_poor", "speed", "high", 72, details);
  else out.add("cwv_poor", "speed", "medium", 58, details);
}

/** What the site check would have said, read from PageSpeed's audits instead. */
function auditRules(speed: Obj, ctx: RuleContext): void {
  const { out } = ctx;
  if (failing(speed, "viewport")) out.add("no_viewport", "speed", "high", 74);
  if (failing(speed, "font-size")) out.add("small_text", "speed", "low", 36);
  const contrast = failing(speed, "color-contrast");
  if (contrast) out.add("low_contrast", "speed", "low", 26, { n: contrast.items });
  if (doneData(ctx.read, "site")) return;
  if (failing(speed, "is-crawlable")) out.add("noindex", "speed", "high", 92);
  if (failing(speed, "document-title")) out.add("no_title", "speed", "medium", 62);
  if (failing(speed, "meta-description")) out.add("no_description", "speed", "medium", 58);
  if (failing(speed, "html-has-lang")) out.add("no_lang", "speed", "low", 24);
  const alt = failing(speed, "image-alt");
  if (alt) out.add("images_no_alt", "speed", "low", 32, { n: alt.items });
  const https = failing(speed, "is-on-https");
  if (https) {
    if (str(speed.finalUrl).toLowerCase().startsWith("http://")) out.add("no_https", "speed", "high", 82);
    else out.add("mixed_content", "speed", "low", 40, { n: https.items });
  }
  if (failing(speed, "redirects-http")) out.add("no_https_redirect", "speed", "medium", 58);
}

export function phoneSpeedRules(ctx: RuleContext): void {
  const speed = doneData(ctx.read, "speed");
  if (!speed) return;
  const p = num(speed.performance);
  if (p !== null && p < 50) ctx.out.add("slow_mobile", "speed", "high", Math.round(70 + (50 - p) * 0.4), { n: p, ...lcpDetails(speed) });
  else if (p !== null && p < 90) ctx.out.add("mobile_average", "speed", "medium", Math.round(44 + (90 - p) * 0.25), { n: p, ...lcpDetails(speed) });
  fieldRule(speed, ctx);
  auditRules(speed, ctx);
}

export function desktopSpeedRules({ read, out }: RuleContext): void {
  const p = num(doneData(read, "desktop")?.performance);
  if (p !== null && p < 50) out.add("slow_desktop", "desktop", "medium", 48, { n: p });
}

/** PageSpeed's own category scores, when nothing more telling was found. */
export function categoryScoreRules({ read, out }: RuleContext, seoFound: boolean): void {
  const speed = doneData(read, "speed");
  if (!speed) return;
  const seo = num(speed.seo);
  if (seo !== null && seo < 90 && !seoFound) out.add("low_seo", "speed", "low", seo < 70 ? 46 : 40, { n: seo });
  const a11y = num(speed.accessibility);
  if (a11y !== null && a11y < 70) out.add("low_accessibility", "speed", "low", 28, { n: a11y });
}
