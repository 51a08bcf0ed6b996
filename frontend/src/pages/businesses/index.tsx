import { t } from "../../i18n/i18n.ts";
import type { PageProps } from "../../shell/pages.ts";
import { app } from "../../shell/app-context.ts";
import { EmptyState, PageHeader } from "../../ui/SimplePage.tsx";

export default function BusinessesPage({ params }: PageProps) {
  const doc = app().store.current.value.doc;
  const open = params.id ? doc.businesses[params.id] : undefined;
  const rows = doc.businessOrder.slice(0, 200).map((id) => doc.businesses[id]).filter((b) => b !== undefined);
  return (
    <section class="page">
      <PageHeader purpose={t("All businesses found by your scans, with their scores.")} />
      {params.id && !open && <EmptyState text={t("This business isn’t in this workspace.")} />}
      {rows.length === 0 ? (
        <EmptyState text={t("No businesses yet. A scan adds the businesses it finds here.")} />
      ) : (
        <ul class="row-list">
          {rows.map((b) => (
            <li key={b.id} class={b.id === params.id ? "selected" : undefined}>
              <a href={`#/businesses/${encodeURIComponent(b.id)}`}>{b.name}</a>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
