import { t } from "../../i18n/i18n.ts";
import { app } from "../../shell/app-context.ts";
import { EmptyState, PageHeader, RowList } from "../../ui/SimplePage.tsx";

export default function Dashboard() {
  const doc = app().store.current.value.doc;
  const stats = [
    { label: t("Businesses"), value: doc.businessOrder.length },
    { label: t("Scans"), value: doc.scans.length },
    { label: t("Reports"), value: doc.reports.length },
    { label: t("Clients"), value: doc.clients.length },
  ];
  return (
    <section class="page">
      <PageHeader purpose={t("Your markets at a glance: recent scans and the numbers that matter.")}>
        <a class="button primary" href="#/scans/new">
          {t("New scan")}
        </a>
      </PageHeader>
      <div class="stat-grid">
        {stats.map((s) => (
          <div class="stat" key={s.label}>
            <span class="stat-value">{s.value}</span>
            <span class="stat-label">{s.label}</span>
          </div>
        ))}
      </div>
      <h2>{t("Recent scans")}</h2>
      {doc.scans.length > 0 ? (
        <RowList rows={doc.scans.slice(0, 5)} />
      ) : (
        <EmptyState text={t("No scans yet. Start one to find businesses around a place.")} />
      )}
    </section>
  );
}
