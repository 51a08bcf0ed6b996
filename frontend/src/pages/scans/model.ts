// The scans list: which scans a status filter shows and what each one can
// do next. Stored scans are outside input (older versions, other sources),
// so every field is read defensively.

import type { Row } from "../../store/document.ts";

export type StatusFilter = "all" | "running" | "completed" | "failed";
export const STATUS_FILTERS: readonly StatusFilter[] = ["all", "running", "completed", "failed"];

/** The state a scan is shown in; "queued" is only ever a leftover of older data and reads as running. */
export function scanState(scan: Row): "running" | "completed" | "failed" {
  const s = scan.status;
  if (s === "completed" || s === "failed") return s;
  return "running";
}

export function count(scan: Row, key: "found" | "analyzed" | "highOpportunity" | "newSinceSeen" | "target"): number {
  const v = scan[key];
  return typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
}

/**
 * Websites the host checked in the scan's run. Not `analyzed`: a finished
 * scan sets that to its number of businesses, with or without a website.
 */
export function websitesChecked(scan: Row): number {
  const run = scan.osm;
  const v = run && typeof run === "object" && !Array.isArray(run) ? (run as Row).checked : undefined;
  return typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
}

export function progressOf(scan: Row): number {
  const p = scan.progress;
  return typeof p === "number" && Number.isFinite(p) ? Math.min(1, Math.max(0, p)) : 0;
}

/**
 * What the user may do with a scan. Retrying continues a failed run of a
 * scan of this program; a scan can be run again over the same area once it
 * has ended; only a running one can be stopped.
 */
export function actionsFor(scan: Row): { retry: boolean; rescan: boolean; stop: boolean } {
  const state = scanState(scan);
  const ours = scan.source === "osm";
  return {
    retry: state === "failed" && ours,
    rescan: state !== "running" && ours,
    stop: state === "running" && ours,
  };
}

export function filterScans<T extends Row>(scans: readonly T[], filter: StatusFilter): T[] {
  return filter === "all" ? scans.slice() : scans.filter((s) => scanState(s) === filter);
}

export function statusCounts(scans: readonly Row[]): Record<StatusFilter, number> {
  const counts: Record<StatusFilter, number> = { all: scans.length, running: 0, completed: 0, failed: 0 };
  for (const s of scans) counts[scanState(s)]++;
  return counts;
}
