import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function SpeedTool() {
  return <SimplePage purpose={t("Measure how fast a website loads.")} />;
}
