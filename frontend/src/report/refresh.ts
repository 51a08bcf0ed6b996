// "Refresh from data" on a report page: one section or the whole report,
// rebuilt from the template text and, when the AI engine is there, rewritten
// by it. Every outside effect comes in through `RefreshDeps`, so the flow —
// one AI run at a time, progress, dropped text, failure keeping the old body,
// silence on cancel — is tested with fakes.

import { t } from "../i18n/i18n.ts";
import type { ToastOptions } from "../shell/app-context.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import { applyRewrite, refreshSections, restoreSections, type BodyWriter } from "./operations.ts";
import { reportById } from "./records.ts";
import { canRewrite, type Figures, type RewriteSeam } from "./rewrite.ts";
import type { ReportRecord, SectionKind, SectionRecord } from "./types.ts";

export interface RefreshDeps {
  doc(): WorkspaceDoc;
  change(step: (doc: WorkspaceDoc) => WorkspaceDoc): void;
  now(): number;
  write: BodyWriter;
  toast(text: string, options: ToastOptions): void;
  /** Whether an AI engine is bound. */
  aiAvailable(): boolean;
  rewrite: RewriteSeam;
  /** The figures the AI may use for this report. */
  figures(doc: WorkspaceDoc, report: ReportRecord): Figures;
  /** Whether the report's market still exists. */
  hasMarket(doc: WorkspaceDoc, report: ReportRecord): boolean;
  /** The current phase of an AI run, null when none runs. */
  progress(phase: string | null): void;
}

/** How many dropped paragraphs the message names. */
const DROPPED_SHOWN = 2;

function isAbort(error: unknown): boolean {
  return error instanceof DOMException ? error.name === "AbortError" : (error as { name?: unknown } | null)?.name === "AbortError";
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return typeof error === "string" && error ? error : t("Something went wrong.");
}

export class ReportRefresher {
  private running: AbortController | null = null;

  constructor(private readonly deps: RefreshDeps) {}

  get busy(): boolean {
    return this.running !== null;
  }

  /** Stops the AI run, if one runs; the sections keep what they had. */
  cancel(): void {
    this.running?.abort();
  }

  /** Rebuilds one section; the AI rewrites it when it can. */
  async refreshSection(reportId: string, sectionId: string): Promise<void> {
    const report = reportById(this.deps.doc(), reportId);
    const section = report?.sections.find((s) => s.id === sectionId);
    if (!report || !section) return;
    if (!this.deps.aiAvailable() || !canRewrite(section.kind)) {
      this.template(report, [sectionId]);
      this.deps.toast(t("Section refreshed"), {
        description: t("Rebuilt from the latest data with Brindlemoor’s template text (not AI)."),
        undo: this.undoTo(report),
      });
      return;
    }
    if (this.running) return;
    await this.withAi(report, [section], () => undefined);
  }

  /** Rebuilds every enabled section, then lets the AI rewrite them together when it can. */
  async refreshAll(reportId: string): Promise<void> {
    const report = reportById(this.deps.doc(), reportId);
    if (!report || this.running) return;
    this.template(report, null);
    const ai = this.deps.aiAvailable() && this.deps.hasMarket(this.deps.doc(), report);
    if (!ai) {
      this.deps.toast(t("Report refreshed"), {
        description: t("Every section was rebuilt from the latest data with Brindlemoor’s template text (not AI)."),
        undo: this.undoTo(report),
      });
      return;
    }
    const rebuilt = reportById(this.deps.doc(), reportId);
    const sections = rebuilt?.sections.filter((s) => s.enabled && canRewrite(s.kind)) ?? [];
    if (!rebuilt || sections.length === 0) return;
    await this.withAi(rebuilt, sections, () => this.deps.toast(t("Report rewritten with AI"), { undo: this.undoTo(report) }));
  }

  private template(report: ReportRecord, sectionIds: string[] | null): void {
    const now = this.deps.now();
    this.deps.change((doc) => refreshSections(doc, report.id, sectionIds, { now, write: this.deps.write }));
  }

  /** Puts back the sections the report had before; a refresh replaces hand edits. */
  private undoTo(report: ReportRecord): () => void {
    const sections: readonly SectionRecord[] = report.sections;
    return () => this.deps.change((doc) => restoreSections(doc, report.id, sections, this.deps.now()));
  }

  private async withAi(report: ReportRecord, sections: readonly SectionRecord[], done: () => void): Promise<void> {
    const controller = new AbortController();
    this.running = controller;
    const kinds = sections.map((s) => s.kind);
    const drafts: Partial<Record<SectionKind, string>> = {};
    for (const s of sections) drafts[s.kind] = s.body;
    try {
      this.deps.progress(t("Preparing the facts"));
      const facts = this.deps.figures(this.deps.doc(), report);
      const result = await this.deps.rewrite(kinds, facts, drafts, (phase) => this.deps.progress(phase), controller.signal);
      if (controller.signal.aborted) return;
      const bodies: Record<string, string> = {};
      for (const s of sections) {
        const body = result.bodies[s.kind];
        if (typeof body === "string" && body.trim()) bodies[s.id] = body;
      }
      this.deps.change((doc) => applyRewrite(doc, report.id, bodies, result.ai, this.deps.now()));
      done();
      if (result.dropped.length > 0) {
        this.deps.toast(t("Some of the AI’s text was left out"), { description: result.dropped.slice(0, DROPPED_SHOWN).join(" · ") });
      }
    } catch (error) {
      if (controller.signal.aborted || isAbort(error)) return;
      this.deps.toast(t("The AI couldn’t write it"), { tone: "danger", description: messageOf(error) });
    } finally {
      this.running = null;
      this.deps.progress(null);
    }
  }
}
