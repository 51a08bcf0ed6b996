import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function HelpPage() {
  return <SimplePage purpose={t("Answers to common questions about Brindlemoor.")} />;
}
