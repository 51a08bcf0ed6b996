import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function EmailTool() {
  return <SimplePage purpose={t("Check that a domain’s e-mail is set up to be trusted.")} />;
}
