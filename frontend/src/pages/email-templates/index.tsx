import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function EmailTemplatesPage() {
  return <SimplePage purpose={t("E-mail templates for your outreach.")} table="emailDocs" />;
}
