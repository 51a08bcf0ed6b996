import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function BuildPage() {
  return <SimplePage purpose={t("One website draft for a business.")} />;
}
