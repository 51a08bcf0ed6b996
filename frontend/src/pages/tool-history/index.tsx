import { t } from "../../i18n/i18n.ts";
import { SingleCheckTool } from "../../audit/ui/SingleCheckTool.tsx";

export default function HistoryTool() {
  return <SingleCheckTool check="history" purpose={t("See how a website changed over the years.")} />;
}
