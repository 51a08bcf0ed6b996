import { t } from "../i18n/i18n.ts";
import { app } from "./app-context.ts";
import { currentMatch } from "./current-route.ts";
import { NAV_ITEMS } from "./nav-items.ts";
import { menuShown, narrow, pageChosen } from "./narrow.ts";
import { embedAllows } from "./router.ts";

export function Nav() {
  const { embed, store } = app();
  const active = currentMatch.value.route.nav;
  const unread = store.current.value.doc.notifications.filter((n) => !n.read).length;
  const tools = active.startsWith("tool") ? "tools" : active;
  return (
    <nav id="main-nav" class={!menuShown() ? "sidebar collapsed" : narrow.value ? "sidebar over" : "sidebar"} aria-label={t("Main")}>
      <ul>
        {NAV_ITEMS.map((item) => {
          const label = t(item.label);
          const current = item.nav === tools;
          if (embed && !embedAllows(item.path)) {
            return (
              <li key={item.nav}>
                <span class="nav-link disabled" title={t("In the full app")} aria-disabled="true">
                  {label}
                </span>
              </li>
            );
          }
          return (
            <li key={item.nav}>
              <a href={`#${item.path}`} class={current ? "nav-link active" : "nav-link"} aria-current={current ? "page" : undefined} onClick={pageChosen}>
                {label}
                {item.nav === "notifications" && unread > 0 && <span class="badge">{unread}</span>}
              </a>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
