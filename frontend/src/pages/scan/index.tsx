import { useEffect, useState } from "preact/hooks";
import { t, tn } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { businessesOfScan, scanById, type BusinessRecord, type ScanPhase, type ScanRecord } from "../../scan/records.ts";
import { ScorePill, tierText } from "../businesses/parts.tsx";
import { rankingOf, rankingProgress } from "../businesses/ranking.ts";
import { addLeads } from "../businesses/add-leads.ts";
import { scanEngine } from "../../scan/service.ts";
import { addableIds } from "../../pipeline/operations.ts";
import { OsmAttribution } from "../../ui/OsmAttribution.tsx";
import { agoText, failureText, finishedNotes, PHASE_LABELS, runningHeadline, secondsInPhase } from "../../scan/texts.ts";
import { app, toast } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import type { PageProps } from "../../shell/page-props.ts";
import { confirmDialog } from "../../ui/confirm.tsx";
import { BuildReportButton } from "../report/NewReport.tsx";
import { EmptyState, PageHeader } from "../../ui/SimplePage.tsx";
import { BatchButton, batchOfScan } from "../../audit/ui/BatchDialog.tsx";
import "../../ui/work-pages.css";
import "./scan.css";

const STEPS: readonly ScanPhase[] = ["geocoding", "discovering", "enriching", "scoring"];
const ORDER: Record<ScanPhase, number> = { geocoding: 0, discovering: 1, enriching: 2, scoring: 3, done: 4 };

/** Ticks every second while `on`, so waits and step times count down and up. */
function useNow(on: boolean): number {
  const [now, setNow] = useState(() => clock().now());
  useEffect(() => {
    if (!on) return;
    let timer = clock().setTimeout(function tick() {
      setNow(clock().now());
      timer = clock().setTimeout(tick, 1000);
    }, 1000);
    return () => clock().clearTimeout(timer);
  }, [on]);
  return on ? Math.max(now, clock().now()) : clock().now();
}

function Steps({ scan }: { scan: ScanRecord }) {
  const run = scan.osm;
  const at = ORDER[scan.phase] ?? 0;
  const past = scan.status !== "running";
  return (
    <ol class="scan-steps">
      {STEPS.map((step) => {
        const i = ORDER[step];
        const webOnly = step === "enriching" && run?.checks === "web";
        const nothingToCheck = step === "enriching" && !webOnly && at > i && (run?.toCheck ?? 0) === 0;
        const skipped = webOnly || nothingToCheck;
        const done = !skipped && (at > i || (past && scan.status === "completed"));
        const state = skipped ? "skipped" : done ? "done" : at === i && scan.status === "running" ? "current" : "todo";
        return (
          <li key={step} class={`scan-step ${state}`} data-step={step} title={webOnly ? t("Website checks need the Brindlemoor Windows app.") : undefined}>
            <span aria-hidden="true">{state === "done" ? "✓" : state === "skipped" ? "–" : state === "current" ? "●" : "○"}</span>{" "}
            {webOnly ? t("Website checks (Windows app)") : t(PHASE_LABELS[step])}
          </li>
        );
      })}
    </ol>
  );
}

function Counters({ scan }: { scan: ScanRecord }) {
  const run = scan.osm;
  const cats = scan.categories?.length ?? 0;
  return (
    <div class="stat-grid scan-counters">
      {scan.found === 0 ? (
        <div class="stat">
          <span class="stat-label">{t("Waiting for results")}</span>
        </div>
      ) : (
        <div class="stat">
          <span class="stat-value" data-counter="found">{scan.found}</span>
          <span class="stat-label">{t("found")}</span>
        </div>
      )}
      {scan.phase === "discovering" && cats > 1 && (
        <div class="stat">
          <span class="stat-value" data-counter="categories">{run?.categoriesDone ?? 0}</span>
          <span class="stat-label">{tn(cats, "/ {0} category read", "/ {0} categories read")}</span>
        </div>
      )}
      {(scan.phase === "enriching" || scan.phase === "scoring" || scan.phase === "done") && (run?.toCheck ?? 0) > 0 && (
        <div class="stat">
          <span class="stat-value" data-counter="checked">{run?.checked ?? 0}</span>
          <span class="stat-label">{tn(run!.toCheck, "/ {0} website checked", "/ {0} websites checked")}</span>
        </div>
      )}
    </div>
  );
}

/** The question before stopping a scan; the scans list asks it too. */
export function askToStop(found: number): Promise<boolean> {
  return confirmDialog({
    title: t("Stop this scan?"),
    ...(found > 0 ? { description: t("You’ll keep the {0} businesses found so far; websites not checked yet stay unchecked.", found) } : {}),
    confirmLabel: t("Stop scan"),
    cancelLabel: t("Keep scanning"),
    danger: true,
    name: "confirm-stop",
  });
}

function StopButton({ scan }: { scan: ScanRecord }) {
  const stop = async () => {
    if (await askToStop(scan.found)) scanEngine().stop(scan.id);
  };
  return (
    <div class="row-actions">
      <button type="button" class="button" name="stop-scan" onClick={() => void stop()}>
        {t("Stop")}
      </button>
    </div>
  );
}

function Running({ scan, now }: { scan: ScanRecord; now: number }) {
  return (
    <div class="panel scan-running" data-status="running">
      <div class="scan-headline">
        <h2 aria-live="polite">{runningHeadline(scan, now)}</h2>
        <span class="scan-muted">{t("{0} s in this step", secondsInPhase(scan, now))}</span>
      </div>
      <progress class="scan-progress" aria-label={t("Scan progress")} max={1} value={scan.progress} />
      <Steps scan={scan} />
      <Counters scan={scan} />
      <StopButton scan={scan} />
    </div>
  );
}

function Failed({ scan }: { scan: ScanRecord }) {
  const run = scan.osm;
  const text = failureText(run?.error, run);
  const attempts = run?.attempts ?? 0;
  const retry = () => {
    scanEngine().retry(scan.id);
  };
  return (
    <div class="panel scan-failed" data-status="failed" role="alert">
      <h2>{text.title}</h2>
      <p>
        {text.body}
        {attempts > 0 && " " + tn(attempts, "({0} request made.)", "({0} requests made.)")}
      </p>
      {scan.source === "osm" && (
        <button type="button" class="button primary" name="retry-scan" onClick={retry}>
          {t("Retry scan")}
        </button>
      )}
    </div>
  );
}

/** Rows shown under a finished scan, nearest first; the whole list is one click away. */
const LISTED = 50;

/** The scan's businesses with their scores; each opens in the businesses list's drawer, filtered to this scan. */
function ScanBusinesses({ scan, businesses }: { scan: ScanRecord; businesses: readonly BusinessRecord[] }) {
  const doc = app().store.current.value.doc;
  rankingProgress.value;
  const ranking = rankingOf(doc);
  const byId = new Map(ranking.entries.map((e) => [e.id, e]));
  return (
    <ul class="scan-business-list">
      {businesses.map((b) => {
        const entry = byId.get(b.id);
        return (
          <li key={b.id}>
            <a class="scan-business" href={`#/businesses/${encodeURIComponent(b.id)}?scan=${encodeURIComponent(scan.id)}`}>
              {entry && <ScorePill entry={entry} />}
              <span class="scan-business-name">{b.name}</span>
              {entry?.scored && <span class={`tier tier-${entry.tier}`}>{tierText(entry.tier)}</span>}
              <span class="scan-muted">
                {t("{0} km", b.distanceKm)}
                {b.website ? ` · ${b.website}` : ""}
              </span>
            </a>
          </li>
        );
      })}
    </ul>
  );
}

/** The scan's high-opportunity businesses not yet in the pipeline, added in one step (and taken out again by its Undo). */
function AddHighToPipeline({ businesses }: { businesses: readonly BusinessRecord[] }) {
  const doc = app().store.current.value.doc;
  rankingProgress.value;
  const ranking = rankingOf(doc);
  if (!ranking.done) return null;
  const high = new Set(ranking.entries.filter((e) => e.scored && e.tier === "high").map((e) => e.id));
  const ids = addableIds(doc, businesses.filter((b) => high.has(b.id)).map((b) => b.id));
  if (ids.length === 0) return null;
  return (
    <button type="button" class="button" name="add-high" onClick={() => addLeads(ids)}>
      {t("Add the {0} high-opportunity businesses to the pipeline", ids.length)}
    </button>
  );
}

function Finished({ scan, now }: { scan: ScanRecord; now: number }) {
  const doc = app().store.current.value.doc;
  const businesses = businessesOfScan(doc, scan);
  const websites = new Set(businesses.map((b) => b.website).filter(Boolean)).size;
  const notes = finishedNotes(scan, websites);
  const rescan = () => {
    try {
      navigate(`/scans/${scanEngine().rescan(scan.id)}`);
    } catch (error) {
      toast(error instanceof Error ? error.message : String(error), "danger");
    }
  };
  return (
    <div class="panel scan-finished" data-status="completed">
      <h2>{t("Summary of what’s listed · {0}", scan.completedAt ? agoText(scan.completedAt, now) : "")}</h2>
      <p class="scan-summary">{scan.summary || t("Summary unavailable for this scan.")}</p>
      {notes.map((n) => (
        <p class="note" key={n}>
          {n}
        </p>
      ))}
      <Steps scan={scan} />
      <div class="row-actions">
        <a class="button primary" href="#/businesses">
          {tn(businesses.length, "See the {0} business", "See the {0} businesses")}
        </a>
        <AddHighToPipeline businesses={businesses} />
        <BuildReportButton marketId={scan.marketId} scanId={scan.id} />
        <button type="button" class="button" name="rescan" onClick={rescan}>
          {t("Re-scan")}
        </button>
      </div>
      {businesses.length > 0 && <ScanBusinesses scan={scan} businesses={businesses.slice(0, LISTED)} />}
    </div>
  );
}

export default function ScanPage({ params }: PageProps) {
  const doc = app().store.current.value.doc;
  const scan = scanById(doc, params.id ?? "");
  const now = useNow(scan?.status === "running");
  if (!scan) {
    return (
      <section class="page">
        <PageHeader purpose={t("One area scan: its progress, the businesses it found and their scores.")} />
        <EmptyState text={t("This scan isn’t in this workspace.")} />
        <p>
          <a class="button" href="#/scans/new">
            {t("New scan")}
          </a>
        </p>
      </section>
    );
  }
  return (
    <section class="page scan-page">
      <PageHeader purpose={scan.address}>
        {scan.status === "completed" && <BatchButton choose={() => batchOfScan(scan)} />}
        <a class="button" href="#/scans">
          {t("All scans")}
        </a>
      </PageHeader>
      <h2 class="scan-title">{scan.title}</h2>
      {scan.status === "failed" ? <Failed scan={scan} /> : scan.status === "completed" ? <Finished scan={scan} now={now} /> : <Running scan={scan} now={now} />}
      {scan.osm?.provider === "osm" && <OsmAttribution lead={t("Businesses found on OpenStreetMap.")} />}
    </section>
  );
}
