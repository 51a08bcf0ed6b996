// The diagnosis record of an audit, the summary its history keeps, and what
// changed since the previous audit.

import { DIAGNOSIS_VERSION, type CheckName, type Checks, type Diagnosis, type DiagnosisSummary, type Letter } from "../types.ts";
import { domainOf } from "./domain.ts";
import { findings } from "./findings.ts";
import { grade, sectionsWithEvidence } from "./grade.ts";
import { checkReader, num, obj, str } from "./read.ts";
import { BOOKING_CATEGORIES, ORDERING_CATEGORIES } from "./sections.ts";

/** The fields of a business an audit reads; an address audit passes a placeholder without an id. */
export interface AuditedBusiness {
  id?: string | null;
  name?: string;
  category?: unknown;
  osm?: unknown;
  google?: unknown;
}

export interface DiagnosisOptions {
  at: number;
  website: string;
  sample?: boolean;
  partial?: boolean;
  /** When the record was last rebuilt; `at` when absent. */
  updatedAt?: number;
}

/** Fewer sections than this with evidence, and no speed or site data, is too little to grade. */
export const MIN_EVIDENCE_SECTIONS = 3;
/** The checks `basis` counts. */
const BASIS_CHECKS: readonly CheckName[] = ["speed", "email", "tech", "history"];
/** Findings that are a verdict on their own, however little else is known. */
const DECISIVE = ["no_website", "domain_dead", "site_down"];

export function socialPageOf(business: AuditedBusiness): string {
  return str(obj(business.osm)?.socialPage).trim() || str(obj(business.google)?.socialPage).trim();
}

function counts(checks: Checks): { basis: number; checksTotal: number; checksDone: number } {
  const read = checkReader(checks);
  const present = Object.keys(checks).flatMap((name) => {
    const c = read(name as CheckName);
    return c ? [{ name, status: c.status }] : [];
  });
  const ran = present.filter((c) => c.status !== "skipped");
  return {
    basis: BASIS_CHECKS.filter((name) => read(name)?.status === "done").length,
    checksTotal: ran.length,
    checksDone: ran.filter((c) => c.status === "done").length,
  };
}

export function diagnosis(business: AuditedBusiness, checks: Checks, options: DiagnosisOptions): Diagnosis {
  const category = str(business.category);
  const hasWebsite = options.website.trim() !== "";
  const found = findings(checks, {
    website: hasWebsite,
    socialPage: socialPageOf(business),
    bookingMatters: BOOKING_CATEGORIES.has(category),
    orderingMatters: ORDERING_CATEGORIES.has(category),
    now: options.at,
  });
  const evidence = hasWebsite ? sectionsWithEvidence(checks) : new Set<never>();
  const graded = grade(found, evidence, hasWebsite);
  const read = checkReader(checks);
  const hasCore = ["speed", "desktop", "site"].some((name) => read(name as CheckName)?.data);
  const thin = !hasCore || evidence.size < MIN_EVIDENCE_SECTIONS;
  const withheld = hasWebsite && thin && !found.some((f) => DECISIVE.includes(f.id));
  return {
    v: DIAGNOSIS_VERSION,
    businessId: business.id ?? null,
    at: options.at,
    sample: options.sample === true,
    website: options.website,
    domain: domainOf(options.website),
    checks: { ...checks },
    findings: found,
    grade: withheld ? null : graded.grade,
    score: withheld ? null : graded.score,
    sections: graded.sections,
    ...counts(checks),
    partial: options.partial === true,
    updatedAt: options.updatedAt ?? options.at,
  };
}

export function summary(d: Diagnosis): DiagnosisSummary {
  return { at: d.at, score: d.score, grade: d.grade, findings: d.findings.map((f) => ({ id: f.id, severity: f.severity })) };
}

export interface Change {
  since: number;
  /** Score now minus score then; null when either was not graded. */
  delta: number | null;
  prevGrade: Letter | null;
  /** Finding ids new since then. */
  added: string[];
  /** Finding ids gone since then. */
  fixed: string[];
}

export function change(d: Diagnosis, previous: DiagnosisSummary | null | undefined): Change | null {
  // The previous summary comes back from the workspace: read it field by field.
  const prev = obj(previous);
  if (!prev) return null;
  const now = new Set(d.findings.map((f) => f.id));
  const then = new Set(Array.isArray(prev.findings) ? prev.findings.flatMap((f) => (typeof obj(f)?.id === "string" ? [obj(f)!.id as string] : [])) : []);
  const score = num(prev.score);
  return {
    since: num(prev.at) ?? 0,
    delta: d.score !== null && score !== null ? d.score - score : null,
    prevGrade: letterOf(prev.grade),
    added: [...now].filter((id) => !then.has(id)),
    fixed: [...then].filter((id) => !now.has(id)),
  };
}

function letterOf(v: unknown): Letter | null {
  return v === "A" || v === "B" || v === "C" || v === "D" || v === "F" ? v : null;
}
