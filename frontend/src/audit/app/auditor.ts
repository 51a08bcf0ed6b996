// The program's one auditor and batch runner, built on first use from the
// running application: the workspace store, the host's website checker and
// gateway when it has them, and the two gates every audit shares.

import { methods } from "../../bridge/host.ts";
import { lang } from "../../i18n/i18n.ts";
import { clock, type Clock } from "../../lib/clock.ts";
import { toolFetch } from "../../scan/tool-gateway.ts";
import { app } from "../../shell/app-context.ts";
import { BatchRunner } from "../batch/runner.ts";
import { archiveGate, pagespeedGate, type Gate } from "../checks/gate.ts";
import type { ToolFetch } from "../checks/tool-fetch.ts";
import type { SiteHost } from "../site/reading.ts";
import { Auditor, type AuditWorkspace } from "../runner/runner.ts";
import { readPagespeedKey, type KeyEnv } from "./pagespeed-key.ts";

let auditorOnce: Auditor | null = null;
let batchesOnce: BatchRunner | null = null;

function localStore(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function keyEnv(): KeyEnv {
  return { host: app().host, storage: localStore(), clock: clock() };
}

function workspace(): AuditWorkspace {
  const { store } = app();
  return { id: () => store.current.value.id, doc: () => store.current.value.doc, change: (update) => store.change(update) };
}

/** The checker's methods this host offers; null when it offers none. */
export function siteHost(): SiteHost | null {
  const host = app().host;
  const out: SiteHost = {};
  const audit = methods(host, ["SiteAudit"]);
  if (audit) out.SiteAudit = (a) => audit.SiteAudit(a);
  const page = methods(host, ["SitePage"]);
  if (page) out.SitePage = (a, s) => page.SitePage(a, s);
  const source = methods(host, ["SiteSource"]);
  if (source) out.SiteSource = (a) => source.SiteSource(a);
  return Object.keys(out).length > 0 ? out : null;
}

/** What every audit and single-check tool shares: the services, the gates, the clock. */
export interface AuditTools {
  fetch: ToolFetch;
  gates: { pagespeed: Gate; archive: Gate };
  clock: Clock;
  host: SiteHost | null;
}

let toolsOnce: AuditTools | null = null;

export function auditTools(): AuditTools {
  if (toolsOnce) return toolsOnce;
  const c = clock();
  const host = app().host;
  toolsOnce = {
    fetch: (request, signal) =>
      toolFetch(request, signal, {
        host,
        clock: c,
        fetch: (input, init) => globalThis.fetch(input, init),
        online: () => typeof navigator === "undefined" || navigator.onLine !== false,
      }),
    gates: { pagespeed: pagespeedGate(c), archive: archiveGate(c) },
    clock: c,
    host: siteHost(),
  };
  return toolsOnce;
}

export function auditor(): Auditor {
  if (auditorOnce) return auditorOnce;
  const tools = auditTools();
  auditorOnce = new Auditor({
    workspace: workspace(),
    ...tools,
    lang: () => lang.value,
    pagespeedKey: () => readPagespeedKey(keyEnv()),
  });
  return auditorOnce;
}

export function batches(): BatchRunner {
  if (batchesOnce) return batchesOnce;
  batchesOnce = new BatchRunner({
    workspace: workspace(),
    audit: (id, options) => auditor().auditBusiness(id, options),
    clock: clock(),
    lang: () => lang.value,
  });
  return batchesOnce;
}
