// What the page source says about how the site is built: HTTPS, phone
// screens, booking, an outdated platform or library, analytics.

import { doneData, num, obj, str, strings, type Obj } from "./read.ts";
import type { RuleContext } from "./context.ts";

export function flagsOf(tech: Obj): Obj[] {
  return Array.isArray(tech.flags) ? tech.flags.map(obj).filter((f): f is Obj => f !== null) : [];
}

export function flagOf(tech: Obj, kind: string): Obj | null {
  return flagsOf(tech).find((f) => f.kind === kind) ?? null;
}

function versionOf(flag: Obj): string {
  const v = flag.version;
  return typeof v === "number" && Number.isFinite(v) ? String(v) : str(v).trim();
}

/** A booking service named by the site reading or the technology table. */
export function bookingFound(site: Obj | null, tech: Obj | null): boolean {
  const conversion = obj(site?.conversion);
  return strings(conversion?.booking).length > 0 || str(conversion?.bookingUrl) !== "" || strings(tech?.booking).length > 0;
}

export function techRules(ctx: RuleContext): void {
  const { read, out } = ctx;
  const tech = doneData(read, "tech");
  if (!tech) return;
  const site = doneData(read, "site");
  if (tech.https === false && site?.https !== true) out.add("no_https", "tech", "high", 82);
  if (flagOf(tech, "no_viewport") && obj(site?.mobile)?.viewport !== true) out.add("no_viewport", "tech", "high", 74);
  if (ctx.bookingMatters && !bookingFound(site, tech)) out.add("no_booking", "tech", "medium", 66);
  const php = flagOf(tech, "old_php");
  const wordpress = flagOf(tech, "old_wordpress");
  if (php) out.add("old_platform", "tech", "medium", 56, { s: `PHP ${versionOf(php)}`.trim() });
  else if (wordpress) out.add("old_platform", "tech", "medium", 56, { s: `WordPress ${versionOf(wordpress)}`.trim() });
  if (tech.via === "tech") {
    if (flagOf(tech, "universal_analytics")) out.add("universal_analytics", "tech", "medium", 50);
    else if (flagOf(tech, "no_analytics")) out.add("no_analytics", "tech", "low", 42);
  }
  const jquery = flagOf(tech, "old_jquery");
  if (jquery) out.add("old_jquery", "tech", "low", 28, { s: versionOf(jquery) });
}

/** The year of the tech data's old-copyright flag, if any. */
export function techCopyrightYear(tech: Obj | null): number | null {
  return tech ? num(flagOf(tech, "old_copyright")?.year) : null;
}
