// The tech record: the site's builder, its booking and analytics services,
// and the flags a salesperson can raise (old software, no analytics, no
// https, no mobile viewport, an old copyright line). Built from the page
// source, or, without the host's checker, from the homepage facts.

import type { SiteFacts } from "../../scan/records.ts";
import type { TechFlag, TechRecord } from "../types.ts";
import { copyrightYear, isOldCopyright, visibleText } from "./copyright.ts";
import { pageTags, type SourceInput } from "./page-source.ts";
import { detectTechnologies, type DetectedTech } from "./tech-detect.ts";
import { BUILDERS } from "./tech-sites.ts";
import { compareVersions, cleanVersion } from "./versions.ts";

/** Versions below these are past their support. */
export const OLDEST_SUPPORTED: ReadonlyArray<readonly [name: string, below: string, flag: "old_jquery" | "old_php" | "old_wordpress"]> = [
  ["jQuery", "3.0", "old_jquery"],
  ["PHP", "8.2", "old_php"],
  ["WordPress", "6.0", "old_wordpress"],
];

const ANALYTICS_NAMES = [
  "Google Analytics 4", "Universal Analytics", "Google Tag Manager", "Matomo", "Plausible", "Microsoft Clarity", "Hotjar",
];

export interface TechReading extends TechRecord {
  technologies: DetectedTech[];
  copyrightYear: number | null;
}

function staleFlags(techs: readonly DetectedTech[]): TechFlag[] {
  const flags: TechFlag[] = [];
  for (const [name, below, kind] of OLDEST_SUPPORTED) {
    const version = techs.find((t) => t.name === name)?.version;
    if (version && compareVersions(version, below) < 0) flags.push({ kind, version });
  }
  return flags;
}

function analyticsFlags(names: ReadonlySet<string>): TechFlag[] {
  if (names.has("Universal Analytics") && !names.has("Google Analytics 4") && !names.has("Google Tag Manager")) return [{ kind: "universal_analytics" }];
  if (!ANALYTICS_NAMES.some((n) => names.has(n))) return [{ kind: "no_analytics" }];
  return [];
}

export function techFromSource(src: SourceInput, currentYear: number): TechReading {
  const tags = pageTags(src.html);
  const techs = detectTechnologies(src, tags);
  const names = new Set(techs.map((t) => t.name));
  const year = copyrightYear(visibleText(src.html));
  const flags: TechFlag[] = [];
  if (!src.https) flags.push({ kind: "no_https" });
  flags.push(...analyticsFlags(names), ...staleFlags(techs));
  if (src.html && !tags.viewportMeta) flags.push({ kind: "no_viewport" });
  if (year !== null && isOldCopyright(year, currentYear)) flags.push({ kind: "old_copyright", year });
  const builder = techs.find((t) => t.category === "builder");
  return {
    builder: builder?.name ?? null,
    version: builder?.version ?? null,
    booking: techs.filter((t) => t.category === "booking").map((t) => t.name),
    analytics: techs.filter((t) => t.category === "analytics").map((t) => t.name),
    https: src.https,
    flags,
    via: "tech",
    technologies: techs,
    copyrightYear: year,
  };
}

/** A generator text read as a name and an optional dotted number ("WordPress 6.4.2"); a known builder by its own name. */
export function builderFromGenerator(generator: string): { builder: string | null; version: string | null } {
  const text = generator.trim();
  if (!text) return { builder: null, version: null };
  const m = /\sv?(\d[\d.]*)/.exec(text);
  const name = (m ? text.slice(0, m.index) : text).trim();
  const known = BUILDERS.find((b) => b.generator?.test(text));
  return { builder: known?.name ?? (name || null), version: m ? cleanVersion(m[1]!) : null };
}

/** The tech record from the homepage facts of a scan, when they loaded; null otherwise. */
export function techFromFacts(facts: SiteFacts | null | undefined, currentYear: number): TechRecord | null {
  if (!facts || facts.ok !== true) return null;
  const flags: TechFlag[] = [];
  if (!(facts.https && facts.certValid)) flags.push({ kind: "no_https" });
  if (!facts.viewport) flags.push({ kind: "no_viewport" });
  const year = typeof facts.copyrightYear === "number" && facts.copyrightYear > 0 ? facts.copyrightYear : null;
  if (year !== null && isOldCopyright(year, currentYear)) flags.push({ kind: "old_copyright", year });
  return {
    ...builderFromGenerator(typeof facts.generator === "string" ? facts.generator : ""),
    booking: Array.isArray(facts.booking) ? facts.booking.filter((b): b is string => typeof b === "string") : [],
    analytics: [],
    https: facts.https === true,
    flags,
    via: "site",
  };
}
