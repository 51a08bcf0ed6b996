import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function BuilderHome() {
  return <SimplePage purpose={t("Website drafts and market reports for your prospects.")} table="builds" />;
}
