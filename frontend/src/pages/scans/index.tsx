import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function ScansPage() {
  return (
    <SimplePage purpose={t("Every area scan of this workspace, newest first.")} empty={t("No scans yet. Start one to find businesses around a place.")} table="scans">
      <p>
        <a class="button primary" href="#/scans/new">
          {t("New scan")}
        </a>
      </p>
    </SimplePage>
  );
}
