import { t } from "../../i18n/i18n.ts";
import { SimplePage } from "../../ui/SimplePage.tsx";

export default function TodayPage() {
  return <SimplePage purpose={t("What to do today: tasks, follow-ups and recent activity.")} table="tasks" />;
}
