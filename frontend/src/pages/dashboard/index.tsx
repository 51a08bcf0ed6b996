import type { ComponentType } from "preact";
import { useEffect, useMemo, useState } from "preact/hooks";
import { formatDate, formatNumber, lang, t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { categoryById } from "../../scan/records.ts";
import { app } from "../../shell/app-context.ts";
import type { Row, WorkspaceDoc } from "../../store/document.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import "../../ui/work-pages.css";
import "./dashboard.css";
import { agoParts, businessesFoundBetween, dayKey, dayStart, numbersOfLastDays, numbersOn } from "./stats.ts";

function ago(at: unknown, now: number): string {
  if (typeof at !== "number" || !Number.isFinite(at)) return "";
  const { unit, n } = agoParts(at, now);
  switch (unit) {
    case "now":
      return t("just now");
    case "min":
      return t("{0} min ago", n);
    case "h":
      return t("{0} h ago", n);
    case "yesterday":
      return t("yesterday");
    default:
      return formatDate(at);
  }
}

function statusText(scan: Row): string {
  if (scan.status === "completed") return t("Completed");
  if (scan.status === "failed") return t("Failed");
  return t("Running");
}

function RecentScans({ scans, now }: { scans: readonly Row[]; now: number }) {
  return (
    <ul class="card-list dash-scans">
      {scans.map((s) => {
        const state = s.status === "completed" || s.status === "failed" ? s.status : "running";
        const found = typeof s.found === "number" ? s.found : 0;
        const high = typeof s.highOpportunity === "number" ? s.highOpportunity : 0;
        const cats = Array.isArray(s.categories) ? s.categories : [];
        const progress = typeof s.progress === "number" ? Math.min(1, Math.max(0, s.progress)) : 0;
        return (
          <li class="card dash-scan" key={s.id}>
            <span class="dash-scan-emoji" aria-hidden="true">
              {cats.slice(0, 3).map((c) => categoryById(String(c))?.emoji ?? "").join("") || "📍"}
            </span>
            <div class="dash-scan-main">
              <a href={`#/scans/${encodeURIComponent(s.id)}`}>{typeof s.title === "string" && s.title ? s.title : t("Scan")}</a>
              <span class="muted small">
                {ago(s.createdAt, now)}
                {found > 0 && ` · ${t("{0} found", formatNumber(found))}`}
                {high > 0 && ` · ${t("{0} high opportunity", formatNumber(high))}`}
              </span>
              {state === "running" && (
                <div class="progress" role="progressbar" aria-label={t("Scan progress")} aria-valuenow={Math.round(progress * 100)} aria-valuemin={0} aria-valuemax={100}>
                  <span style={{ width: `${Math.round(progress * 100)}%` }} />
                </div>
              )}
            </div>
            <span class={`status-badge ${state}`}>{statusText(s)}</span>
            {found > 0 && (
              <a class="button" href={`#/businesses?scan=${encodeURIComponent(s.id)}`}>
                {t("Leads")}
              </a>
            )}
          </li>
        );
      })}
    </ul>
  );
}

interface TopLeadsModule {
  TopLeads: ComponentType<{ doc: WorkspaceDoc }>;
  /** High-tier businesses among `ids`, or null while the workspace is still being scored. */
  highAmong(doc: WorkspaceDoc, ids: ReadonlySet<string>): number | null;
}

/** Scoring is a page of its own; home only asks for it once there is something to rank. */
function useTopLeads(wanted: boolean): TopLeadsModule | null {
  const [module, setModule] = useState<TopLeadsModule | null>(null);
  useEffect(() => {
    if (!wanted || module) return;
    let live = true;
    import("./TopLeads.tsx").then(
      (m) => live && setModule({ TopLeads: m.default, highAmong: m.highAmong }),
      () => console.error("[app] top leads could not be loaded"),
    );
    return () => {
      live = false;
    };
  }, [wanted]);
  return module;
}

export default function Dashboard() {
  const doc = app().store.current.value.doc;
  const now = clock().now();
  const today = numbersOn(doc.stats, dayKey(now));
  const week = numbersOfLastDays(doc.stats, now, 7);
  const businesses = doc.businessOrder.length;
  const lazy = useTopLeads(businesses > 0);
  const TopLeads = lazy?.TopLeads ?? null;
  // A business that several scans found is one business: these count each once.
  const { foundToday, foundWeek } = useMemo(() => {
    const end = dayStart(now, -1);
    return { foundToday: businessesFoundBetween(doc.scans, doc.businesses, dayStart(now), end), foundWeek: businessesFoundBetween(doc.scans, doc.businesses, dayStart(now, 6), end) };
  }, [doc.scans, doc.businesses, dayKey(now)]);
  const high = (ids: Set<string>) => (ids.size === 0 ? 0 : (lazy?.highAmong(doc, ids) ?? null));
  const stats = [
    { key: "scans", label: t("Scans run"), today: today.scans, week: week.scans },
    { key: "discovered", label: t("Businesses found"), today: foundToday.size, week: foundWeek.size },
    { key: "high", label: t("High-opportunity leads"), today: high(foundToday), week: high(foundWeek) },
    { key: "reports", label: t("Reports"), today: today.reports, week: week.reports },
  ];
  const recent = doc.scans.slice(0, 5);
  const activity = doc.activity.slice(0, 8);

  return (
    <section class="page dashboard">
      <PageHeader purpose={t("Your markets at a glance: recent scans and the numbers that matter.")}>
        <a class="button primary" href="#/scans/new">
          {t("New scan")}
        </a>
      </PageHeader>

      {doc.scans.length === 0 && (
        <div class="empty-state dash-welcome" role="status">
          <p class="empty-title">{t("Find your first leads")}</p>
          <p>{t("Scan an area: Brindlemoor finds the businesses around a place, checks their websites and ranks them by how much they need what you sell.")}</p>
          <a class="button primary" href="#/scans/new">
            {t("New scan")}
          </a>
        </div>
      )}

      <h2>{t("Today")}</h2>
      <div class="stat-grid">
        {stats.map((s) => (
          <div class="stat" key={s.key} data-stat={s.key}>
            <span class="stat-value">{s.today === null ? "…" : formatNumber(s.today)}</span>
            <span class="stat-label">{s.label}</span>
            <span class="stat-week muted small">{t("{0} in the last 7 days", s.week === null ? "…" : formatNumber(s.week))}</span>
          </div>
        ))}
      </div>

      {doc.scans.length > 0 && (
        <>
          <div class="dash-heading">
            <h2>{t("Recent scans")}</h2>
            <a href="#/scans">{t("All scans")}</a>
          </div>
          <RecentScans scans={recent} now={now} />
          {businesses > 0 && (
            <p class="dash-more">
              <a class="button" href="#/businesses">
                {t("Work your {0} businesses", formatNumber(businesses))}
              </a>{" "}
              <a class="button" href="#/businesses?tier=high">
                {t("High-opportunity leads")}
              </a>
            </p>
          )}
        </>
      )}

      {businesses > 0 && TopLeads && (
        <>
          <div class="dash-heading">
            <h2>{t("Best leads")}</h2>
            <a href="#/businesses">{t("All businesses")}</a>
          </div>
          <TopLeads doc={doc} />
        </>
      )}

      {activity.length > 0 && (
        <>
          <h2>{t("Activity")}</h2>
          <ul class="dash-activity">
            {activity.map((a) => (
              <li key={a.id}>
                <span>{typeof a.text === "string" ? a.text : ""}</span>
                <span class="muted small">{ago(a.at, now)}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
