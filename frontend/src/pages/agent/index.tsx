import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function AgentPage() {
  return <SimplePage purpose={t("Ask the assistant about your markets and leads.")} table="conversations" />;
}
