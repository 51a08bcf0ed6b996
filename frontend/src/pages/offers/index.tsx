import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function OffersPage() {
  return <SimplePage purpose={t("The services and packages you sell.")} table="offers" />;
}
