import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function EmailBuilderPage() {
  return <SimplePage purpose={t("Edit one e-mail template.")} />;
}
