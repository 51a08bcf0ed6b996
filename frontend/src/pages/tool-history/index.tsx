import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function HistoryTool() {
  return <SimplePage purpose={t("See how a website changed over the years.")} />;
}
