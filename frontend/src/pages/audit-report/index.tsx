import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function AuditReportPage() {
  return <SimplePage purpose={t("The findings and grade of one website audit.")} />;
}
