import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function ScanPage() {
  return <SimplePage purpose={t("One area scan: its progress, the businesses it found and their scores.")} empty={t("This scan isn’t in this workspace.")} />;
}
