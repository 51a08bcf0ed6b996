import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function PipelinePage() {
  return <SimplePage purpose={t("Your leads, stage by stage.")} />;
}
