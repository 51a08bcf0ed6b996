import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function AuditTool() {
  return <SimplePage purpose={t("Audit any website: speed, security, search and e-mail health.")} />;
}
