import { t } from "../../i18n/i18n.ts";
import type { PageProps } from "../../shell/page-props.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import { app } from "../../shell/app-context.ts";
import { AppearanceTab } from "./AppearanceTab.tsx";
import { DataTab } from "./DataTab.tsx";
import { ScoringTab } from "./ScoringTab.tsx";
import { SecurityTab } from "./SecurityTab.tsx";
import { WorkspaceTab } from "./WorkspaceTab.tsx";

const TABS: Array<{ key: string; label: string }> = [
  { key: "workspace", label: "Workspace" },
  { key: "scoring", label: "Scoring" },
  { key: "data", label: "Data" },
  { key: "appearance", label: "Appearance" },
  { key: "security", label: "Security" },
];

export default function SettingsPage({ params }: PageProps) {
  const tab = TABS.some((x) => x.key === params.tab) ? params.tab! : "workspace";
  return (
    <section class="page">
      <PageHeader purpose={t("Settings of this workspace and of this computer.")} />
      <nav class="tabs" aria-label={t("Settings")}>
        {TABS.map((x) => (
          <a key={x.key} href={`#/settings/${x.key}`} class={x.key === tab ? "tab active" : "tab"} aria-current={x.key === tab ? "page" : undefined}>
            {t(x.label)}
          </a>
        ))}
      </nav>
      {tab === "security" ? <SecurityTab /> : tab === "scoring" ? <ScoringTab /> : tab === "data" ? <DataTab /> : tab === "appearance" ? <AppearanceTab /> : <WorkspaceTab key={app().store.current.value.id} />}
    </section>
  );
}
