import { t } from "../../i18n/i18n.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";

export default function NotFoundPage() {
  return (
    <section class="page">
      <PageHeader purpose={t("There is no page at this address.")} />
      <p>
        <a class="button" href="#/dashboard">
          {t("Go to Home")}
        </a>
      </p>
    </section>
  );
}
