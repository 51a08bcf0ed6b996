import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function AutomationsPage() {
  return <SimplePage purpose={t("Automations and e-mail sequences that follow up for you.")} table="workflows" />;
}
