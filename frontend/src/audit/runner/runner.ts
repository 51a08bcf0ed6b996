// The website audit of a business or of a typed address: joins an audit
// already running for it, runs the six checks, and files the diagnosis when
// nothing it depends on changed meanwhile (the workspace, the business's
// website and its source). Every change goes through the workspace's update
// function so that saving is scheduled.

import type { Clock } from "../../lib/clock.ts";
import { businessById, type BusinessRecord, type SiteFacts } from "../../scan/records.ts";
import { businessKind } from "../../scoring/index.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { auditDomain, normaliseWebsite } from "../checks/domain.ts";
import type { Gate } from "../checks/gate.ts";
import type { ToolFetch } from "../checks/tool-fetch.ts";
import { diagnosis, type AuditedBusiness } from "../findings/diagnosis.ts";
import { sampleDiagnosis, type SampleBusiness } from "../findings/sample.ts";
import type { PageAnalysis } from "../site/page-analysis.ts";
import { startReading, type Reading, type SiteHost } from "../site/reading.ts";
import { siteName } from "../site/site-name.ts";
import type { AuditMode, CheckName, CheckResult, Checks, Diagnosis } from "../types.ts";
import { checkJobs } from "./jobs.ts";
import { LiveAudits, liveKey, type LiveView } from "./live.ts";
import { AuditCancelled, runChecks } from "./run-checks.ts";
import { storedChecks } from "./stored.ts";
import { replacesSite, withDiagnosis, withSiteFacts, withUrlAudit } from "./tables.ts";
import { fileToolResult } from "./tool-result.ts";

export interface AuditWorkspace {
  id(): string;
  doc(): WorkspaceDoc;
  change(update: (doc: WorkspaceDoc) => WorkspaceDoc): void;
}

export interface AuditorDeps {
  workspace: AuditWorkspace;
  host: SiteHost | null;
  fetch: ToolFetch;
  gates: { pagespeed: Gate; archive: Gate };
  clock: Clock;
  lang(): string;
  pagespeedKey(): Promise<string | null>;
  analyse?: (html: string, url: string, https: boolean) => PageAnalysis;
}

export interface AuditOptions {
  fresh?: boolean;
  mode?: AuditMode;
  /** false skips the computer run. */
  desktop?: boolean;
  signal?: AbortSignal;
}

/** The checks that a business without a usable website still lists. */
const NETWORK_CHECKS: readonly CheckName[] = ["speed", "email", "tech", "history"];

const PLACEHOLDER_CATEGORY = "retail";

function allAs(result: Omit<CheckResult, "at">, at: number): Checks {
  return Object.fromEntries(NETWORK_CHECKS.map((name) => [name, { ...result, at }])) as Checks;
}

function storedOf(table: unknown, key: string): Diagnosis | null {
  const t = typeof table === "object" && table !== null ? (table as Record<string, unknown>) : {};
  const d = Object.hasOwn(t, key) ? t[key] : null;
  return typeof d === "object" && d !== null ? (d as Diagnosis) : null;
}

interface Subject {
  key: string;
  business: AuditedBusiness;
  website: string;
  url: string;
  reuse: Checks | null;
  facts: SiteFacts | null;
  listed: { phone?: unknown; address?: unknown };
  /** Files the finished audit; null when it may no longer be filed. */
  file(checks: Checks, facts: SiteFacts | null, at: number): Diagnosis | null;
}

export class Auditor {
  readonly live = new LiveAudits();

  constructor(private readonly deps: AuditorDeps) {}

  auditBusiness(businessId: string, options: AuditOptions = {}): Promise<Diagnosis | null> {
    const workspaceId = this.deps.workspace.id();
    const key = liveKey(workspaceId, { businessId });
    const running = this.live.get(key);
    if (running) return running.done;
    const b = businessById(this.deps.workspace.doc(), businessId);
    if (!b) return Promise.resolve(null);
    const now = this.deps.clock.now();
    if (businessKind(b as never) === "sample") return Promise.resolve(this.fileNow(workspaceId, sampleDiagnosis(b as unknown as SampleBusiness, now)));
    const website = typeof b.website === "string" ? b.website.trim() : "";
    if (!website) return Promise.resolve(this.fileNow(workspaceId, diagnosis(b, allAs({ status: "skipped", reason: "no_website" }, now), { at: now, website: "" })));
    const url = normaliseWebsite(website);
    if (!url) return Promise.resolve(this.fileNow(workspaceId, diagnosis(b, allAs({ status: "failed", reason: "invalid_url" }, now), { at: now, website })));
    const stored = storedOf(this.deps.workspace.doc().diagnoses, businessId);
    const reuse = !options.fresh && stored && stored.sample !== true && stored.website === b.website ? stored.checks : null;
    return this.run({
      key, business: b, website, url: url.href, reuse, facts: b.site ?? null, listed: { phone: b.phone, address: b.address },
      file: (checks, facts, at) => this.fileBusiness(workspaceId, b, checks, facts, at),
    }, options);
  }

  auditAddress(address: string, options: AuditOptions = {}): Promise<Diagnosis | null> {
    const workspaceId = this.deps.workspace.id();
    const now = this.deps.clock.now();
    const url = normaliseWebsite(address);
    const domain = url ? auditDomain(url.href) : null;
    const placeholder: AuditedBusiness = { id: null, category: PLACEHOLDER_CATEGORY };
    if (!url || !domain) return Promise.resolve(diagnosis(placeholder, allAs({ status: "failed", reason: "invalid_url" }, now), { at: now, website: address.trim() }));
    const key = liveKey(workspaceId, { domain });
    const running = this.live.get(key);
    if (running) return running.done;
    const stored = storedOf(this.deps.workspace.doc().urlAudits, domain);
    const reuse = !options.fresh && stored && stored.website === url.href ? stored.checks : null;
    return this.run({
      key, business: placeholder, website: url.href, url: url.href, reuse, facts: null, listed: {},
      file: (checks, _facts, at) => this.fileAddress(workspaceId, domain, url.href, checks, at),
    }, options);
  }

  /** Stops the running audit of a business (or typed domain) in this workspace. */
  stopAudit(subject: string): void {
    const ws = this.deps.workspace.id();
    if (!this.live.stop(liveKey(ws, { businessId: subject }))) this.live.stop(liveKey(ws, { domain: subject }));
  }

  liveView(subject: string): LiveView | null {
    const ws = this.deps.workspace.id();
    const views = this.live.views.value;
    return views.get(liveKey(ws, { businessId: subject })) ?? views.get(liveKey(ws, { domain: subject })) ?? null;
  }

  recordToolResult(address: string, check: CheckName, data: unknown, at: number, businessId?: string): Diagnosis | null {
    let filed: Diagnosis | null = null;
    this.deps.workspace.change((doc) => {
      const out = fileToolResult(doc, { address, check, data, at, businessId });
      filed = out.diagnosis;
      return out.doc;
    });
    return filed;
  }

  // ---- Running -----------------------------------------------------------------------

  private run(s: Subject, options: AuditOptions): Promise<Diagnosis | null> {
    const { clock } = this.deps;
    const mode = options.mode ?? "interactive";
    const desktop = options.desktop !== false;
    const controller = new AbortController();
    options.signal?.addEventListener("abort", () => controller.abort(), { once: true });
    if (options.signal?.aborted) controller.abort();
    const view: LiveView = { businessId: s.business.id ?? null, startedAt: clock.now(), checks: {}, total: desktop ? 6 : 5, mode };
    return this.live.start(s.key, view, controller, async () => {
      const signal = controller.signal;
      let reading: Reading | null = null;
      const read = () => (reading ??= startReading(s.url, {
        host: this.deps.host, clock, signal, currentYear: new Date(clock.now()).getFullYear(), facts: s.facts, listed: s.listed, analyse: this.deps.analyse,
      }));
      try {
        const key = await this.deps.pagespeedKey();
        const jobs = checkJobs({ url: s.url, mode, desktop, fetch: this.deps.fetch, gates: this.deps.gates, clock, lang: this.deps.lang(), pagespeedKey: key, reading: read });
        const checks = await runChecks(jobs, { mode, clock, signal, reuse: s.reuse, onResult: (name, result) => this.live.report(s.key, name, result) });
        const facts = reading ? await (reading as Reading).facts.catch(() => null) : null;
        if (signal.aborted) return null;
        return s.file(storedChecks(checks), facts, clock.now());
      } catch (error) {
        if (error instanceof AuditCancelled || signal.aborted) return null;
        throw error;
      }
    });
  }

  // ---- Filing ------------------------------------------------------------------------

  private fileNow(workspaceId: string, d: Diagnosis): Diagnosis | null {
    if (this.deps.workspace.id() !== workspaceId) return null;
    this.deps.workspace.change((doc) => withDiagnosis(doc, d));
    return d;
  }

  private fileBusiness(workspaceId: string, before: BusinessRecord, checks: Checks, facts: SiteFacts | null, at: number): Diagnosis | null {
    if (this.deps.workspace.id() !== workspaceId) return null;
    const now = businessById(this.deps.workspace.doc(), before.id as string);
    if (!now || now.website !== before.website || now.source !== before.source) return null;
    const d = diagnosis(now, checks, { at, website: String(before.website).trim() });
    const id = before.id as string;
    this.deps.workspace.change((doc) => {
      const next = withDiagnosis(doc, { ...d, website: String(before.website) });
      return replacesSite(facts) ? withSiteFacts(next, id, facts) : next;
    });
    return storedOf(this.deps.workspace.doc().diagnoses, id);
  }

  private fileAddress(workspaceId: string, domain: string, website: string, checks: Checks, at: number): Diagnosis | null {
    if (this.deps.workspace.id() !== workspaceId) return null;
    const placeholder: AuditedBusiness = { id: null, category: PLACEHOLDER_CATEGORY };
    const site = checks.site?.status === "done" ? checks.site.data : undefined;
    const d: Diagnosis = { ...diagnosis(placeholder, checks, { at, website }), siteName: siteName(site?.seo.title ?? "") || domain };
    this.deps.workspace.change((doc) => withUrlAudit(doc, domain, d));
    return d;
  }
}
