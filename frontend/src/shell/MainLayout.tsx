import { useEffect, useState } from "preact/hooks";
import { t } from "../i18n/i18n.ts";
import { app, runToastAction, toasts, undoNewest } from "./app-context.ts";
import { navigate } from "./navigation.ts";
import { NAV_ITEMS } from "./nav-items.ts";
import { Nav } from "./Nav.tsx";
import { ConfirmHost } from "../ui/confirm.tsx";
import { RouterView } from "./RouterView.tsx";
import { TitleBar } from "./TitleBar.tsx";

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

/** Ctrl+K (or ⌘K): jump to a page by typing part of its name. */
function CommandPalette() {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        setOpen((v) => !v);
        setQuery("");
      } else if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  if (!open) return null;
  const { embed } = app();
  const items = NAV_ITEMS.filter((i) => !embed && t(i.label).toLowerCase().includes(query.toLowerCase()));
  return (
    <div class="palette-backdrop" onClick={() => setOpen(false)}>
      <div class="palette" role="dialog" aria-label={t("Go to a page")} onClick={(e) => e.stopPropagation()}>
        <input
          autoFocus
          placeholder={t("Go to a page")}
          value={query}
          onInput={(e) => setQuery(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && items[0]) {
              navigate(items[0].path);
              setOpen(false);
            }
          }}
        />
        <ul>
          {items.map((i) => (
            <li key={i.nav}>
              <a href={`#${i.path}`} onClick={() => setOpen(false)}>
                {t(i.label)}
              </a>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}

export function MainLayout() {
  return (
    <div class="layout">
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
