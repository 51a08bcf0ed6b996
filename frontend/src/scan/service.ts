// The page's one scan engine, built from the application context, and the
// start-up check of scans that a closed program left running.

import { effect } from "@preact/signals";
import { lang } from "../i18n/i18n.ts";
import { clock } from "../lib/clock.ts";
import { app } from "../shell/app-context.ts";
import { auditFor, summaryFor, type ScoredBusiness } from "../scoring/index.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import type { WorkspaceStore } from "../store/workspace.ts";
import type { BusinessRecord } from "./records.ts";
import { configuredBase } from "./backend.ts";
import { summariseFinishedScan } from "../report/summary.ts";
import { ScanEngine, type ScanHooks } from "./engine.ts";
import { gatewayFetch } from "./gateway.ts";
import { workerReader } from "./osm-reader.ts";
import { sharedRateWindow } from "./rate.ts";

let engine: ScanEngine | null = null;

/** The high tier of opportunity scoring, under the workspace's scoring settings. */
function isHighTier(business: BusinessRecord, doc: WorkspaceDoc): boolean {
  const b = business as unknown as ScoredBusiness;
  const summary = summaryFor(b, doc.scoring, auditFor(doc, b));
  return summary.scored && summary.tier === "high";
}
const hooks: Partial<ScanHooks> = {};

/**
 * Lets scoring and the market report take part in finishing a scan: the high
 * tier and the summary text. Set before the first scan starts.
 */
export function setScanHooks(next: Partial<ScanHooks>): void {
  Object.assign(hooks, next);
}

export function scanEngine(): ScanEngine {
  if (engine) return engine;
  const { store, host } = app();
  engine = new ScanEngine({
    clock: clock(),
    doc: () => store.current.value.doc,
    change: (update) => store.change(update),
    host,
    base: configuredBase(),
    window: sharedRateWindow(),
    call: {
      fetch: (input, init) => globalThis.fetch(input, init),
      online: () => typeof navigator === "undefined" || navigator.onLine !== false,
    },
    gateway: (request, signal) =>
      gatewayFetch(request, signal, {
        host,
        clock: clock(),
        fetch: (input, init) => globalThis.fetch(input, init),
        online: () => typeof navigator === "undefined" || navigator.onLine !== false,
      }),
    mapReader: workerReader(clock()),
    lang: () => lang.value,
    log: (message) => console.warn(message),
    hooks: {
      isHigh: (b, doc) => (hooks.isHigh ? hooks.isHigh(b, doc) : isHighTier(b, doc)),
      summarise: (doc, market, businesses, scan) => (hooks.summarise ?? summariseFinishedScan)(doc, market, businesses, scan),
    },
  });
  return engine;
}

/** Whenever a workspace becomes ready, marks its interrupted scans and hides unused markets. */
export function watchScans(store: WorkspaceStore): () => void {
  let seen = "";
  return effect(() => {
    const ready = store.status.value.ready;
    const { id, blocked } = store.current.value;
    if (!ready || blocked || id === seen) return;
    seen = id;
    queueMicrotask(() => scanEngine().recover());
  });
}
