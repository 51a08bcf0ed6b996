import { t } from "../../i18n/i18n.ts";
import { SingleCheckTool } from "../../audit/ui/SingleCheckTool.tsx";

export default function TechTool() {
  return <SingleCheckTool check="tech" purpose={t("See what a website is built with.")} />;
}
