import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function CallModePage() {
  return <SimplePage purpose={t("Call your leads one after another, with notes.")} table="calls" />;
}
