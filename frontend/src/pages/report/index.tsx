import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function ReportBuilderPage() {
  return <SimplePage purpose={t("One market report, ready to print or send.")} />;
}
