import { signal } from "@preact/signals";
import { t } from "../i18n/i18n.ts";
import { app } from "./app-context.ts";
import { currentMatch } from "./current-route.ts";
import { menuShown, toggleMenu } from "./narrow.ts";

export const maximised = signal(false);

function SaveState() {
  const { store } = app();
  const s = store.status.value;
  const cur = store.current.value;
  if (!s.ready || cur.id === "_none") return null;
  if (cur.blocked) return <span class="save-state danger">{t("Not saving")}</span>;
  if (s.saving) return <span class="save-state">{t("Saving…")}</span>;
  if (s.error) return <span class="save-state danger">{t("Not saved")}</span>;
  return s.savedAt ? <span class="save-state">{t("Saved")}</span> : null;
}

/**
 * The window's header. In the desktop window it is the title bar: it moves
 * the window (drag; the shell reads the --bm-drag property), its controls do
 * not (no-drag), and a double-click on its empty part maximises or restores.
 */
export function TitleBar() {
  const { bridge, store } = app();
  const custom = bridge?.frame === "custom";
  const onDoubleClick = (event: MouseEvent) => {
    // The desktop shell already maximises on a double-click of a drag region;
    // doing it here too would undo it. Only the browser preview needs it.
    if (!custom || bridge!.appVersion !== "preview") return;
    const target = event.target as Element;
    if (target.closest(".no-drag, button, a, input, select, textarea")) return;
    bridge!.toggleMaximize();
  };
  return (
    <header class={custom ? "titlebar drag" : "titlebar"} onDblClick={onDoubleClick}>
      <button
        type="button"
        class="icon-button no-drag"
        aria-label={t("Show or hide the menu")}
        aria-expanded={menuShown()}
        aria-controls="main-nav"
        onClick={toggleMenu}
      >
        ☰
      </button>
      <span class="brand">Brindlemoor</span>
      <span class="route-title">{t(currentMatch.value.route.title)}</span>
      <span class="workspace-name">{store.current.value.doc.workspace.name}</span>
      <SaveState />
      <span class="spacer" />
      {custom && <WindowButtons />}
    </header>
  );
}

function WindowButtons() {
  const { bridge } = app();
  return (
    <div class="window-buttons no-drag">
      <button type="button" aria-label={t("Minimise")} onClick={() => bridge!.minimize()}>
        &#x2013;
      </button>
      <button type="button" aria-label={maximised.value ? t("Restore") : t("Maximise")} onClick={() => bridge!.toggleMaximize()}>
        {maximised.value ? "❐" : "□"}
      </button>
      <button type="button" class="close" aria-label={t("Close")} onClick={() => bridge!.close()}>
        ✕
      </button>
    </div>
  );
}

/**
 * The slim title bar of the screens shown before the main layout (sign-in,
 * onboarding, the lock): the frameless window must still move and close.
 */
export function ScreenTitleBar() {
  const { bridge } = app();
  if (bridge?.frame !== "custom") return null;
  return (
    <header class="titlebar drag screen-titlebar">
      <span class="spacer" />
      <WindowButtons />
    </header>
  );
}
