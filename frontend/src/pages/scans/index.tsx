import { askToStop } from "../scan/index.tsx";
import { BuildReportButton } from "../report/NewReport.tsx";
import { useEffect, useState } from "preact/hooks";
import { formatDate, formatNumber, lang, t, tn } from "../../i18n/i18n.ts";
import { categoryById, type ScanRecord } from "../../scan/records.ts";
import { categoryTitle, failureText, PHASE_LABELS, runningHeadline } from "../../scan/texts.ts";
import { app, toast } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import { clock } from "../../lib/clock.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import "../../ui/work-pages.css";
import "./scans.css";
import { rescanScan, retryScan, stopScan } from "./actions.ts";
import { actionsFor, count, filterScans, progressOf, scanState, STATUS_FILTERS, statusCounts, websitesChecked, type StatusFilter } from "./model.ts";

function dateText(ms: unknown): string {
  return typeof ms === "number" && ms > 0 ? formatDate(ms, true) : "";
}

function filterText(f: StatusFilter): string {
  return f === "all" ? t("All") : f === "running" ? t("Running") : f === "completed" ? t("Completed") : t("Failed");
}

function Counts({ scan }: { scan: ScanRecord }) {
  const found = count(scan, "found");
  const high = count(scan, "highOpportunity");
  const fresh = count(scan, "newSinceSeen");
  const checked = websitesChecked(scan);
  return (
    <dl class="scan-counts">
      <div>
        <dt>{t("Found")}</dt>
        <dd>{formatNumber(found)}</dd>
      </div>
      <div>
        <dt>{t("Websites checked")}</dt>
        <dd>{formatNumber(checked)}</dd>
      </div>
      <div>
        <dt>{t("High opportunity")}</dt>
        <dd class={high > 0 ? "tier tier-high" : undefined}>{formatNumber(high)}</dd>
      </div>
      <div>
        <dt>{t("New")}</dt>
        <dd>{formatNumber(fresh)}</dd>
      </div>
    </dl>
  );
}

function ScanCard({ scan, busy, act }: { scan: ScanRecord; busy: boolean; act: (what: "retry" | "rescan" | "stop", scan: ScanRecord) => void }) {
  const state = scanState(scan);
  const can = actionsFor(scan);
  const categories = Array.isArray(scan.categories) ? scan.categories.filter((c): c is string => typeof c === "string") : [];
  const failure = state === "failed" ? failureText(typeof scan.osm?.error === "string" ? scan.osm.error : undefined, scan.osm) : null;
  const radius = typeof scan.radiusKm === "number" ? scan.radiusKm : null;
  const found = count(scan, "found");
  const title = typeof scan.title === "string" && scan.title ? scan.title : categoryTitle(categories);
  return (
    <li class={`card scan-card state-${state}`} data-id={scan.id}>
      <div class="scan-main">
        <div class="scan-title">
          <a href={`#/scans/${encodeURIComponent(scan.id)}`}>{title}</a>
          <span class={`status-badge ${state}`}>
            {state === "running" ? t(PHASE_LABELS[scan.phase] ?? "Running") : state === "completed" ? t("Completed") : t("Failed")}
          </span>
        </div>
        <p class="scan-meta">
          <span class="scan-cats" aria-hidden="true">
            {categories.map((c) => categoryById(c)?.emoji ?? "").join(" ")}
          </span>{" "}
          {[typeof scan.address === "string" ? scan.address : "", radius !== null ? t("{0} km around", radius) : ""].filter(Boolean).join(" · ")}
        </p>
        <p class="scan-when muted">
          {state === "completed" && scan.completedAt ? t("Finished {0}", dateText(scan.completedAt)) : t("Started {0}", dateText(scan.createdAt))}
        </p>
        {state === "running" && (
          <div class="scan-running">
            <p>{runningHeadline({ ...scan, categories, address: typeof scan.address === "string" ? scan.address : "" }, clock().now())}</p>
            <div class="progress" role="progressbar" aria-label={t("Scan progress")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(progressOf(scan) * 100)}>
              <span style={{ width: `${Math.round(progressOf(scan) * 100)}%` }} />
            </div>
          </div>
        )}
        {failure && (
          <p class="note danger scan-failure">
            <strong>{failure.title}.</strong> {failure.body}
          </p>
        )}
        {state === "completed" && typeof scan.summary === "string" && scan.summary && <p class="scan-summary">{scan.summary}</p>}
      </div>
      <div class="scan-side">
        <Counts scan={scan} />
        <div class="scan-actions">
          {found > 0 && (
            <a class="button primary" href={`#/businesses?scan=${encodeURIComponent(scan.id)}`}>
              {tn(found, "View {0} business", "View {0} businesses")}
            </a>
          )}
          {state === "completed" && <BuildReportButton marketId={scan.marketId} scanId={scan.id} />}
          {can.retry && (
            <button type="button" class="button" disabled={busy} onClick={() => act("retry", scan)}>
              {t("Retry scan")}
            </button>
          )}
          {can.rescan && (
            <button type="button" class="button" disabled={busy} onClick={() => act("rescan", scan)} title={t("Scan the same area and categories again")}>
              {t("Re-scan")}
            </button>
          )}
          {can.stop && (
            <button type="button" class="button danger" disabled={busy} onClick={() => void askToStop(found).then((yes) => yes && act("stop", scan))}>
              {t("Stop")}
            </button>
          )}
        </div>
      </div>
    </li>
  );
}

export default function ScansPage() {
  const doc = app().store.current.value.doc;
  const scans = doc.scans as unknown as ScanRecord[];
  const [status, setStatus] = useState<StatusFilter>("all");
  const [busy, setBusy] = useState<string | null>(null);
  const counts = statusCounts(scans);
  const shown = filterScans(scans, status);
  const anyRunning = counts.running > 0;
  const [, tick] = useState(0);
  // Running scans show countdowns and time in their step, which move without any change to the workspace.
  useEffect(() => {
    if (!anyRunning) return;
    const timer = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [anyRunning]);

  const act = async (what: "retry" | "rescan" | "stop", scan: ScanRecord) => {
    setBusy(scan.id);
    try {
      if (what === "retry") await retryScan(scan.id);
      else if (what === "stop") await stopScan(scan.id);
      else {
        const id = await rescanScan(scan.id);
        if (id) navigate(`/scans/${encodeURIComponent(id)}`);
      }
    } catch (error) {
      toast(error instanceof Error && error.message ? error.message : t("That didn’t work. Try again in a moment."), "danger");
    } finally {
      setBusy(null);
    }
  };

  return (
    <section class="page scans-page">
      <PageHeader purpose={t("Every area scan of this workspace, newest first.")}>
        <a class="button primary" href="#/scans/new">
          {t("New scan")}
        </a>
      </PageHeader>
      {scans.length === 0 ? (
        <div class="empty-state" role="status">
          <p class="empty-title">{t("No scans yet.")}</p>
          <p>{t("Pick a place, a radius and the kinds of business you sell to: the scan finds them, checks their websites and ranks them by opportunity.")}</p>
          <a class="button primary" href="#/scans/new">
            {t("New scan")}
          </a>
        </div>
      ) : (
        <>
          <div class="filter-line" role="group" aria-label={t("Status")}>
            {STATUS_FILTERS.map((f) => (
              <button key={f} type="button" class={`chip${status === f ? " on" : ""}`} aria-pressed={status === f} onClick={() => setStatus(f)}>
                {filterText(f)}
                <span class="chip-count">{counts[f]}</span>
              </button>
            ))}
          </div>
          {shown.length === 0 ? (
            <p class="muted">{t("No scan with this status.")}</p>
          ) : (
            <ul class="card-list scan-list">
              {shown.map((s) => (
                <ScanCard key={s.id} scan={s} busy={busy === s.id} act={act} />
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}
