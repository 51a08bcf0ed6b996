import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function ContactsTool() {
  return <SimplePage purpose={t("Find the contacts a website publishes.")} />;
}
