import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function PostsTool() {
  return <SimplePage purpose={t("Write social posts for a business.")} />;
}
