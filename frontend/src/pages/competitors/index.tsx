import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function CompetitorsPage() {
  return <SimplePage purpose={t("Compare the businesses of a market side by side.")} />;
}
