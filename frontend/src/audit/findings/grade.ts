// Section scores, the overall score and its letter.

import { SECTION_IDS, type Finding, type Letter, type SectionId, type SectionScores } from "../types.ts";
import { letterFor } from "./bands.ts";
import { checkReader, doneData, num, obj } from "./read.ts";
import { SECTIONS, SEVERITY_FACTOR, sectionOf } from "./sections.ts";

/** A home page that did not load is never scored above this. */
export const SITE_DOWN_CAP = 25;

export interface Grade {
  grade: Letter | null;
  score: number | null;
  sections: SectionScores;
}

function emptySections(): SectionScores {
  return Object.fromEntries(SECTION_IDS.map((id) => [id, null])) as SectionScores;
}

/** The sections the checks that are done say something about, whatever they found. */
export function sectionsWithEvidence(checks: unknown): Set<SectionId> {
  const read = checkReader(checks);
  const speed = doneData(read, "speed");
  const desktop = doneData(read, "desktop");
  const site = doneData(read, "site");
  const tech = doneData(read, "tech");
  const speedAudits = obj(speed?.audits);
  const listing = obj(site?.listing);
  const out = new Set<SectionId>();
  if (speed || desktop) out.add("performance");
  if (speed || site || tech) out.add("mobile");
  if (speed) out.add("accessibility");
  if (site || (speed && (num(speed.seo) !== null || (speedAudits !== null && Object.keys(speedAudits).length > 0)))) out.add("seo");
  if (site || tech || num(obj(speedAudits?.["is-on-https"])?.score) !== null) out.add("security");
  if (site) out.add("conversion");
  if (listing && (typeof listing.phoneMatch === "boolean" || typeof listing.addressMatch === "boolean")) out.add("listing");
  if (doneData(read, "email")) out.add("email");
  if (tech) out.add("tech");
  if (doneData(read, "history") || num(site?.copyrightYear) !== null) out.add("freshness");
  return out;
}

function failing(): Grade {
  return { grade: "F", score: 0, sections: { ...emptySections(), performance: 0 } };
}

export function grade(findings: readonly Finding[], evidence: Iterable<SectionId>, hasWebsite: boolean): Grade {
  if (!hasWebsite || findings.some((f) => f.id === "no_website" || f.id === "domain_dead")) return failing();
  const considered = new Set(evidence);
  const kept = new Map<SectionId, number>();
  for (const f of findings) {
    const section = sectionOf(f.id);
    if (!section) continue;
    considered.add(section);
    kept.set(section, (kept.get(section) ?? 1) * (1 - (SEVERITY_FACTOR[f.severity] ?? 0)));
  }
  const sections = emptySections();
  let lost = 0;
  let weights = 0;
  for (const { id, weight } of SECTIONS) {
    if (!considered.has(id)) continue;
    const n = kept.get(id) ?? 1;
    sections[id] = Math.round(100 * n);
    lost += weight * (1 - n);
    weights += weight;
  }
  if (weights === 0) return { grade: null, score: null, sections };
  let score = Math.round(100 * (1 - lost / weights));
  if (findings.some((f) => f.id === "site_down")) score = Math.min(score, SITE_DOWN_CAP);
  score = Math.min(100, Math.max(0, score));
  return { grade: letterFor(score), score, sections };
}
