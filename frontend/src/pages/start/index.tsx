import { t } from "../../i18n/i18n.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";

export default function StartPage() {
  return (
    <section class="page">
      <PageHeader purpose={t("The first steps to your first leads.")} />
      <ol class="steps">
        <li>
          <a href="#/scans/new">{t("Scan an area for businesses")}</a>
        </li>
        <li>
          <a href="#/businesses">{t("Pick the best opportunities")}</a>
        </li>
      </ol>
    </section>
  );
}
