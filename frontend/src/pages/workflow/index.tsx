import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function WorkflowPage() {
  return <SimplePage purpose={t("One automation: what starts it and what it does.")} />;
}
