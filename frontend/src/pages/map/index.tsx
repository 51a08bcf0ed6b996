import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function MapPage() {
  return <SimplePage purpose={t("The businesses of a market on a plain map around the scanned place.")} table="markets" />;
}
