import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function ColoursTool() {
  return <SimplePage purpose={t("Collect a business’s brand colours.")} />;
}
