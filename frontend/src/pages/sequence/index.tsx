import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function SequencePage() {
  return <SimplePage purpose={t("One e-mail sequence and who is enrolled in it.")} />;
}
