import { t } from "../../i18n/i18n.ts";
import { app } from "../../shell/app-context.ts";
import { EmptyState, PageHeader } from "../../ui/SimplePage.tsx";

export default function NotificationsPage() {
  const { store } = app();
  const notices = store.current.value.doc.notifications;
  const unread = notices.some((n) => !n.read);
  const markAllRead = () =>
    store.change((doc) => ({ ...doc, notifications: doc.notifications.map((n) => (n.read ? n : { ...n, read: true })) }));
  return (
    <section class="page">
      <PageHeader purpose={t("Notices about your workspace, scans and team.")}>
        {unread && (
          <button type="button" class="button" onClick={markAllRead}>
            {t("Mark all as read")}
          </button>
        )}
      </PageHeader>
      {notices.length === 0 ? (
        <EmptyState text={t("No notifications.")} />
      ) : (
        <ul class="notice-list">
          {notices.map((n) => (
            <li key={n.id} class={`notice tone-${n.tone === "danger" ? "danger" : "info"}${n.read ? "" : " unread"}`}>
              <strong>{n.title}</strong>
              <p>{n.text}</p>
              {typeof n.href === "string" && n.href.startsWith("/") && <a href={`#${n.href}`}>{t("Open")}</a>}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
