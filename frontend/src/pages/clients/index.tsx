import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function ClientsPage() {
  return <SimplePage purpose={t("The businesses that became your clients.")} table="clients" />;
}
