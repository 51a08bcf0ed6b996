import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function AuditPage() {
  return <SimplePage purpose={t("What a business loses from the weak points of its web presence.")} />;
}
