// Every change a report makes to the workspace. Each is a pure step from one
// workspace version to the next, handed to the workspace's change function;
// one that finds nothing to change returns the same document.
//
// Bodies are written by an injected writer, so these steps know nothing of
// statistics or sentences and stay testable with a fake one.

import { translate, type Lang } from "../i18n/i18n.ts";
import { newId } from "../lib/ids.ts";
import { addDayStats } from "../scan/day-stats.ts";
import { categoryById, marketById, scansOf, type MarketRecord } from "../scan/records.ts";
import { addActivity } from "../store/activity.ts";
import type { Branding } from "../store/branding.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import { MAX_PREPARED_FOR, MAX_TITLE, bodyText, lineText, readBranding, readReport } from "./records.ts";
import { SECTION_KINDS, type ReportBranding, type ReportRecord, type SectionKind, type SectionRecord } from "./types.ts";

/** Writes the template body of one section of a report, from the workspace as it is. */
export type BodyWriter = (doc: WorkspaceDoc, report: ReportRecord, kind: SectionKind) => string;

/** Who acts and when, and what a new report starts from. */
export interface ReportEnv {
  now: number;
  meId: string;
  /** The member's first name as activity texts show it. */
  firstName: string;
  /** The workspace's branding settings. */
  branding: Branding;
  /** The language a new report is written in. */
  lang: Lang;
  write: BodyWriter;
}

export interface CreateArgs {
  marketId: string;
  /** The scan whose businesses are used; null for every business of the market, absent for the newest completed scan. */
  scanId?: string | null;
  title?: string;
  preparedFor?: string;
  projectId?: string;
  lang?: Lang;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// ---- Defaults -----------------------------------------------------------------------

export function defaultTitle(market: MarketRecord | undefined, lang: Lang): string {
  const first = market?.categories?.[0];
  const plural = first ? (categoryById(first)?.plural ?? first) : "";
  return lineText(translate(lang, "{0} {1} market report", [market?.name ?? "", plural ? translate(lang, plural) : ""]).replace(/\s+/g, " "), MAX_TITLE);
}

/** The newest completed scan of the market (scans are kept newest first). */
export function defaultScanId(doc: WorkspaceDoc, marketId: string): string | undefined {
  return scansOf(doc).find((s) => s.marketId === marketId && s.status === "completed")?.id;
}

function clientNameOfProject(doc: WorkspaceDoc, projectId: string | undefined): string {
  if (!projectId) return "";
  const project = doc.projects.find((p) => p.id === projectId);
  const clientId = project?.clientId;
  const client = typeof clientId === "string" ? doc.clients.find((c) => c.id === clientId) : undefined;
  return lineText(client?.name, MAX_PREPARED_FOR);
}

function brandingFrom(workspace: Branding): ReportBranding {
  return readBranding({ whiteLabel: true, agencyName: workspace.agencyName, logoText: workspace.logoText, accent: workspace.accent });
}

// ---- Writing rows -----------------------------------------------------------------------

/** The stored row of a report; fields written by other versions are carried along. */
function rowOf(report: ReportRecord, previous?: Row): Row {
  return { ...(previous ?? {}), ...report } as unknown as Row;
}

function replaceReport(doc: WorkspaceDoc, report: ReportRecord): WorkspaceDoc {
  return { ...doc, reports: doc.reports.map((r) => (r.id === report.id ? rowOf(report, r) : r)) };
}

/** Applies `edit` to the report with this id; the same document when there is none or nothing changed. */
function changeReport(doc: WorkspaceDoc, id: string, now: number, edit: (r: ReportRecord) => ReportRecord | null): WorkspaceDoc {
  const row = doc.reports.find((r) => r.id === id);
  const report = row ? readReport(row) : null;
  if (!report) return doc;
  const next = edit(report);
  return next ? replaceReport(doc, { ...next, updatedAt: now }) : doc;
}

/** Section ids unlike each other and unlike `taken`: the random part of an id is short. */
function sectionIds(count: number, now: number, taken: ReadonlySet<string> = new Set()): string[] {
  const ids = new Set<string>();
  while (ids.size < count) {
    const id = newId("rs", now);
    if (!taken.has(id)) ids.add(id);
  }
  return [...ids];
}

function freshSections(doc: WorkspaceDoc, report: ReportRecord, env: Pick<ReportEnv, "now" | "write">, lang: Lang): SectionRecord[] {
  const ids = sectionIds(SECTION_KINDS.length, env.now);
  return SECTION_KINDS.map(({ kind, title }, i) => ({
    id: ids[i] as string,
    kind,
    title: translate(lang, title),
    enabled: true,
    body: bodyText(env.write(doc, report, kind)),
    generatedAt: env.now,
  }));
}

// ---- Create ----------------------------------------------------------------------------

export function createReport(doc: WorkspaceDoc, args: CreateArgs, env: ReportEnv): { doc: WorkspaceDoc; id: string } {
  const market = marketById(doc, args.marketId);
  const lang = args.lang ?? env.lang;
  const projectId = args.projectId || (typeof market?.projectId === "string" ? market.projectId : undefined);
  const preparedFor = lineText(args.preparedFor, MAX_PREPARED_FOR) || clientNameOfProject(doc, projectId) || translate(lang, "Internal");
  const scanId = args.scanId === null ? undefined : args.scanId || defaultScanId(doc, args.marketId);
  const report: ReportRecord = {
    id: newId("rp", env.now),
    title: lineText(args.title, MAX_TITLE) || defaultTitle(market, lang),
    marketId: args.marketId,
    ...(scanId ? { scanId } : {}),
    preparedFor,
    ...(projectId ? { projectId } : {}),
    status: "draft",
    sections: [],
    branding: brandingFrom(env.branding),
    ownerId: env.meId,
    createdAt: env.now,
    updatedAt: env.now,
    views: 0,
    lang,
  };
  report.sections = freshSections(doc, report, env, lang);
  let next: WorkspaceDoc = { ...doc, reports: [rowOf(report), ...doc.reports] };
  next = addDayStats(next, env.now, { reports: 1 });
  next = addActivity(next, {
    id: newId("act", env.now),
    at: env.now,
    actorId: env.meId,
    kind: "report_generated",
    text: translate(lang, "{0} generated “{1}”", [env.firstName, report.title]),
    reportId: report.id,
    marketId: report.marketId,
  });
  return { doc: next, id: report.id };
}

// ---- Update --------------------------------------------------------------------------------

export interface ReportChange {
  title?: string;
  preparedFor?: string;
  status?: "draft" | "final";
  lang?: Lang;
  /** Merged into the report's branding; a colour that isn't "#rrggbb" keeps the previous one. */
  branding?: { whiteLabel?: boolean; agencyName?: string; logoText?: string; accent?: string };
}

export function mergeReportBranding(current: ReportBranding, change: NonNullable<ReportChange["branding"]>): ReportBranding {
  const merged: Record<string, unknown> = { ...current };
  for (const key of ["agencyName", "logoText"] as const) if (key in change) merged[key] = change[key];
  if (typeof change.whiteLabel === "boolean") merged.whiteLabel = change.whiteLabel;
  const accent = readBranding({ accent: change.accent }).accent;
  if (accent) merged.accent = accent;
  return readBranding(merged);
}

export function updateReport(doc: WorkspaceDoc, id: string, change: ReportChange, now: number): WorkspaceDoc {
  return changeReport(doc, id, now, (r) => {
    const next = { ...r };
    if (change.title !== undefined) next.title = lineText(change.title, MAX_TITLE) || r.title;
    if (change.preparedFor !== undefined) next.preparedFor = lineText(change.preparedFor, MAX_PREPARED_FOR);
    if (change.status === "draft" || change.status === "final") next.status = change.status;
    if (change.lang === "en" || change.lang === "fr") next.lang = change.lang;
    if (isRecord(change.branding)) next.branding = mergeReportBranding(r.branding, change.branding);
    return next;
  });
}

export interface SectionChange {
  title?: string;
  body?: string;
  enabled?: boolean;
}

function changeSection(doc: WorkspaceDoc, id: string, sectionId: string, now: number, edit: (s: SectionRecord) => SectionRecord): WorkspaceDoc {
  return changeReport(doc, id, now, (r) => {
    if (!r.sections.some((s) => s.id === sectionId)) return null;
    return { ...r, sections: r.sections.map((s) => (s.id === sectionId ? edit(s) : s)) };
  });
}

/** A hand edit of a section. Editing the body makes it the user's own text, so an AI mark goes. */
export function updateSection(doc: WorkspaceDoc, id: string, sectionId: string, change: SectionChange, now: number): WorkspaceDoc {
  return changeSection(doc, id, sectionId, now, (s) => {
    const next = { ...s };
    if (change.title !== undefined) next.title = lineText(change.title, MAX_TITLE) || s.title;
    if (typeof change.enabled === "boolean") next.enabled = change.enabled;
    if (change.body !== undefined && bodyText(change.body) !== s.body) {
      next.body = bodyText(change.body);
      delete next.ai;
    }
    return next;
  });
}

/** Moves a section to `index`, clamped to the list. */
export function moveSection(doc: WorkspaceDoc, id: string, sectionId: string, index: number, now: number): WorkspaceDoc {
  return changeReport(doc, id, now, (r) => {
    const from = r.sections.findIndex((s) => s.id === sectionId);
    if (from < 0) return null;
    const to = Math.max(0, Math.min(r.sections.length - 1, Number.isFinite(index) ? Math.trunc(index) : from));
    if (to === from) return null;
    const sections = [...r.sections];
    sections.splice(to, 0, ...sections.splice(from, 1));
    return { ...r, sections };
  });
}

// ---- Refresh ----------------------------------------------------------------------------------

/** Rebuilds the named sections (every enabled one when none is named) from the template text. */
export function refreshSections(doc: WorkspaceDoc, id: string, sectionIds: readonly string[] | null, env: Pick<ReportEnv, "now" | "write">): WorkspaceDoc {
  return changeReport(doc, id, env.now, (r) => {
    const chosen = (s: SectionRecord) => (sectionIds ? sectionIds.includes(s.id) : s.enabled);
    if (!r.sections.some(chosen)) return null;
    return {
      ...r,
      sections: r.sections.map((s) => {
        if (!chosen(s)) return s;
        const { ai: _ai, ...rest } = s;
        return { ...rest, body: bodyText(env.write(doc, r, s.kind)), generatedAt: env.now };
      }),
    };
  });
}

/** Puts AI-written bodies in place, each marked with the AI's label. */
export function applyRewrite(doc: WorkspaceDoc, id: string, bodies: Readonly<Record<string, string>>, source: string, now: number): WorkspaceDoc {
  return changeReport(doc, id, now, (r) => {
    if (!r.sections.some((s) => typeof bodies[s.id] === "string")) return null;
    const label = lineText(source, 80);
    return {
      ...r,
      sections: r.sections.map((s) =>
        typeof bodies[s.id] === "string" ? { ...s, body: bodyText(bodies[s.id]), generatedAt: now, ai: { source: label } } : s,
      ),
    };
  });
}

/** Puts a report's previous sections back: the undo of a refresh. */
export function restoreSections(doc: WorkspaceDoc, id: string, sections: readonly SectionRecord[], now: number): WorkspaceDoc {
  return changeReport(doc, id, now, (r) => ({ ...r, sections: [...sections] }));
}

// ---- Delete, restore, duplicate ------------------------------------------------------------------

/** Removes the report; `removed` is the stored row, for Undo. */
export function deleteReport(doc: WorkspaceDoc, id: string): { doc: WorkspaceDoc; removed: Row | null } {
  const removed = doc.reports.find((r) => r.id === id) ?? null;
  if (!removed) return { doc, removed: null };
  return { doc: { ...doc, reports: doc.reports.filter((r) => r !== removed) }, removed };
}

/** Puts a removed report back, first in the list; nothing when one with its id is there already. */
export function restoreReport(doc: WorkspaceDoc, removed: Row): WorkspaceDoc {
  if (doc.reports.some((r) => r.id === removed.id)) return doc;
  return { ...doc, reports: [removed, ...doc.reports] };
}

export function duplicateReport(doc: WorkspaceDoc, id: string, env: Pick<ReportEnv, "now" | "meId">, lang: Lang): { doc: WorkspaceDoc; id: string | null } {
  const row = doc.reports.find((r) => r.id === id);
  const report = row ? readReport(row) : null;
  if (!row || !report) return { doc, id: null };
  const { sharedAt: _shared, ...rest } = report;
  const ids = sectionIds(report.sections.length, env.now, new Set(report.sections.map((s) => s.id)));
  const copy: ReportRecord = {
    ...rest,
    id: newId("rp", env.now),
    title: lineText(translate(lang, "{0} (copy)", [report.title]), MAX_TITLE),
    status: "draft",
    views: 0,
    ownerId: env.meId,
    createdAt: env.now,
    updatedAt: env.now,
    sections: report.sections.map((s, i) => ({ ...s, id: ids[i] as string })),
  };
  const stored = { ...row, ...copy } as Record<string, unknown>;
  delete stored.sharedAt;
  return { doc: { ...doc, reports: [stored as Row, ...doc.reports] }, id: copy.id };
}
