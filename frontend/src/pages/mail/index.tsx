import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function MailPage() {
  return <SimplePage purpose={t("Your mailbox and the e-mails sent to leads.")} table="mail" />;
}
