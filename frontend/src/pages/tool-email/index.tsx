import { t } from "../../i18n/i18n.ts";
import { SingleCheckTool } from "../../audit/ui/SingleCheckTool.tsx";

export default function EmailTool() {
  return <SingleCheckTool check="email" purpose={t("Check that a domain’s e-mail is set up to be trusted.")} />;
}
