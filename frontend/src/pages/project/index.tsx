import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function ProjectPage() {
  return <SimplePage purpose={t("One client project and its tasks.")} />;
}
