// The builder: website drafts on one tab, market reports on the other. The tab
// is part of the address (`?tab=reports`), so a link or Back returns to it.

import { useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import type { PageProps } from "../../shell/page-props.ts";
import { ComingLater, PageHeader } from "../../ui/SimplePage.tsx";
import { NewReportDialog } from "../report/NewReport.tsx";
import { ReportsList } from "./ReportsList.tsx";
import "../../ui/work-pages.css";
import "./builder.css";

type Tab = "drafts" | "reports";

function tabOf(query: string): Tab {
  return new URLSearchParams(query).get("tab") === "reports" ? "reports" : "drafts";
}

function Tabs({ tab }: { tab: Tab }) {
  const item = (id: Tab, label: string) => (
    <a role="tab" aria-selected={tab === id} class={`tab${tab === id ? " on" : ""}`} href={id === "drafts" ? "#/builder" : "#/builder?tab=reports"}>
      {label}
    </a>
  );
  return (
    <nav class="builder-tabs" role="tablist" aria-label={t("Builder")}>
      {item("drafts", t("Website drafts"))}
      {item("reports", t("Reports"))}
    </nav>
  );
}

export default function BuilderHome({ query }: PageProps) {
  const tab = tabOf(query);
  const [creating, setCreating] = useState(false);
  return (
    <section class="page builder-page">
      <PageHeader purpose={t("Website drafts and market reports for your prospects.")}>
        {tab === "reports" && (
          <button type="button" class="button primary" name="new-report" onClick={() => setCreating(true)}>
            {t("New report")}
          </button>
        )}
      </PageHeader>
      <Tabs tab={tab} />
      {tab === "drafts" ? <ComingLater table="builds" /> : <ReportsList onNew={() => setCreating(true)} />}
      {creating && <NewReportDialog onClose={() => setCreating(false)} />}
    </section>
  );
}
