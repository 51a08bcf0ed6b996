import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function ProposalPage() {
  return <SimplePage purpose={t("One proposal for a client.")} />;
}
