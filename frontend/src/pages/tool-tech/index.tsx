import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function TechTool() {
  return <SimplePage purpose={t("See what a website is built with.")} />;
}
