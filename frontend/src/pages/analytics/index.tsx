import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function AnalyticsPage() {
  return <SimplePage purpose={t("How your scans, leads and reports add up over time.")} />;
}
