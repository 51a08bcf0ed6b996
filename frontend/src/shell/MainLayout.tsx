import { useEffect } from "preact/hooks";
import { t } from "../i18n/i18n.ts";
import { app, runToastAction, toasts, undoNewest } from "./app-context.ts";
import { CommandPalette } from "./CommandPalette.tsx";
import { Nav } from "./Nav.tsx";
import { focusPage } from "./page-focus.ts";
import { ConfirmHost } from "../ui/confirm.tsx";
import { RouterView } from "./RouterView.tsx";
import { TitleBar } from "./TitleBar.tsx";
import { watchWidth } from "./narrow.ts";

/** Where typing owns Ctrl+Z: the field's own undo comes first. */
function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement;
}

function Toasts() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey || e.key.toLowerCase() !== "z" || isTextField(e.target)) return;
      if (undoNewest()) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div class="toasts" role="status" aria-live="polite">
      {toasts.value.map((x) => (
        <div key={x.id} class={`toast tone-${x.tone}`}>
          <span class="toast-text">{x.text}</span>
          {x.description && <span class="toast-description">{x.description}</span>}
          {x.action && (
            <button type="button" class="toast-action" onClick={() => runToastAction(x.id)}>
              {x.action.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

export function MainLayout() {
  watchWidth();
  return (
    <div class="layout">
      <a
        class="skip-link"
        href="#page"
        onClick={(e) => {
          e.preventDefault();
          focusPage();
        }}
      >
        {t("Skip to content")}
      </a>
      <TitleBar />
      <div class="body">
        <Nav />
        <main class="content" id="page">
          <RouterView />
        </main>
      </div>
      <CommandPalette />
      <ConfirmHost />
      <Toasts />
    </div>
  );
}
