import { t } from "../../i18n/i18n.ts";
import { SingleCheckTool } from "../../audit/ui/SingleCheckTool.tsx";

export default function SpeedTool() {
  return <SingleCheckTool check="speed" purpose={t("Measure how fast a website loads.")} />;
}
