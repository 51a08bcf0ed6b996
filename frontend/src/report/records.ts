// Reading stored reports. The workspace keeps them as plain rows that other
// versions, imports and hand edits may have bent, so every field is read with
// its own rule and a row that is not a report at all reads as nothing. Old or
// damaged data never throws and never reaches the document as markup.

import type { Lang } from "../i18n/i18n.ts";
import { cleanColour } from "../store/branding.ts";
import { frozenRowReader, type WorkspaceDoc } from "../store/document.ts";
import { SECTION_KINDS, type ReportBranding, type ReportRecord, type SectionKind, type SectionRecord } from "./types.ts";

export const MAX_TITLE = 200;
export const MAX_PREPARED_FOR = 200;
export const MAX_BODY = 20_000;
const MAX_BRAND_TEXT = 80;

const KINDS = new Set<string>(SECTION_KINDS.map((k) => k.kind));

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** A plain one-line text: trimmed, line breaks and control characters turned to spaces, bounded. */
export function lineText(value: unknown, max: number): string {
  if (typeof value !== "string") return "";
  // eslint-disable-next-line no-control-regex
  return value.replace(/[\u0000-\u001f\u007f]+/g, " ").trim().slice(0, max);
}

/** A body as stored: line ends made plain, bounded. */
export function bodyText(value: unknown): string {
  return typeof value === "string" ? value.replace(/\r\n?/g, "\n").slice(0, MAX_BODY) : "";
}

export function isSectionKind(value: unknown): value is SectionKind {
  return typeof value === "string" && KINDS.has(value);
}

export function readBranding(value: unknown): ReportBranding {
  const b = isRecord(value) ? value : {};
  const out: ReportBranding = { whiteLabel: b.whiteLabel !== false };
  const agencyName = lineText(b.agencyName, MAX_BRAND_TEXT);
  const logoText = lineText(b.logoText, MAX_BRAND_TEXT);
  const accent = cleanColour(b.accent);
  if (agencyName) out.agencyName = agencyName;
  if (logoText) out.logoText = logoText;
  if (accent) out.accent = accent;
  return out;
}

function readSection(value: unknown): SectionRecord | null {
  if (!isRecord(value) || typeof value.id !== "string" || !isSectionKind(value.kind)) return null;
  const out: SectionRecord = {
    id: value.id,
    kind: value.kind,
    title: lineText(value.title, MAX_TITLE),
    enabled: value.enabled !== false,
    body: bodyText(value.body),
    generatedAt: finite(value.generatedAt) ? value.generatedAt : 0,
  };
  if (isRecord(value.ai)) out.ai = { source: lineText(value.ai.source, MAX_BRAND_TEXT) };
  return out;
}

/** The stored row as a report, or null when it isn't one. */
export const readReport = frozenRowReader(readFresh);

function readFresh(value: Record<string, unknown>): ReportRecord | null {
  if (typeof value.id !== "string" || typeof value.marketId !== "string") return null;
  const sections = Array.isArray(value.sections) ? value.sections.map(readSection).filter((s): s is SectionRecord => s !== null) : [];
  const out: ReportRecord = {
    id: value.id,
    title: lineText(value.title, MAX_TITLE),
    marketId: value.marketId,
    preparedFor: lineText(value.preparedFor, MAX_PREPARED_FOR),
    status: value.status === "final" ? "final" : "draft",
    sections,
    branding: readBranding(value.branding),
    ownerId: typeof value.ownerId === "string" ? value.ownerId : "",
    createdAt: finite(value.createdAt) ? value.createdAt : 0,
    updatedAt: finite(value.updatedAt) ? value.updatedAt : 0,
    views: finite(value.views) ? value.views : 0,
  };
  if (typeof value.scanId === "string" && value.scanId) out.scanId = value.scanId;
  if (typeof value.projectId === "string" && value.projectId) out.projectId = value.projectId;
  if (finite(value.sharedAt)) out.sharedAt = value.sharedAt;
  if (value.lang === "en" || value.lang === "fr") out.lang = value.lang as Lang;
  return out;
}

/** Every readable report of the workspace, newest first. */
export function reportsOf(doc: WorkspaceDoc): ReportRecord[] {
  const out: ReportRecord[] = [];
  for (const row of doc.reports) {
    const r = readReport(row);
    if (r) out.push(r);
  }
  return out;
}

export function reportById(doc: WorkspaceDoc, id: string): ReportRecord | undefined {
  const row = doc.reports.find((r) => r.id === id);
  return row ? (readReport(row) ?? undefined) : undefined;
}
