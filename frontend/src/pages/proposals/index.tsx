import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function ProposalsPage() {
  return <SimplePage purpose={t("Proposals you have sent and their answers.")} table="proposals" />;
}
