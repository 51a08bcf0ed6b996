import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function NewScanPage() {
  return <SimplePage purpose={t("Pick a place, a radius and business categories to scan an area.")} empty={t("Scanning an area isn’t available in this version yet.")} />;
}
