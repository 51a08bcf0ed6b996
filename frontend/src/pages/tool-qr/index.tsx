import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function QrTool() {
  return <SimplePage purpose={t("Make QR codes for links and contact cards.")} />;
}
