import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { t } from "../i18n/i18n.ts";
import { keepTabInside } from "../ui/focus-trap.ts";
import { app } from "./app-context.ts";
import { navigate } from "./navigation.ts";
import { NAV_ITEMS } from "./nav-items.ts";

/** Ctrl+K (or ⌘K): jump to a page by typing part of its name. */
export function CommandPalette() {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const before = useRef<HTMLElement | null>(null);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        setOpen((v) => {
          if (!v) before.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
          return !v;
        });
        setQuery("");
      } else if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // In on opening; back where it was on closing, unless the palette went to another page.
  // Before paint, so a key pressed right after already reaches the right place.
  useLayoutEffect(() => {
    if (open) {
      input.current?.focus();
      return;
    }
    const back = before.current;
    before.current = null;
    if (back?.isConnected) back.focus();
  }, [open]);

  if (!open) return null;
  const { embed } = app();
  const items = NAV_ITEMS.filter((i) => !embed && t(i.label).toLowerCase().includes(query.toLowerCase()));
  const go = (path: string) => {
    before.current = null;
    navigate(path);
    setOpen(false);
  };
  return (
    <div class="palette-backdrop" onClick={() => setOpen(false)}>
      <div
        class="palette"
        role="dialog"
        aria-modal="true"
        aria-label={t("Go to a page")}
        ref={box}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => keepTabInside(e, box.current)}
      >
        <input
          ref={input}
          aria-label={t("Go to a page")}
          placeholder={t("Go to a page")}
          value={query}
          onInput={(e) => setQuery(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && items[0]) go(items[0].path);
          }}
        />
        <ul>
          {items.map((i) => (
            <li key={i.nav}>
              <a
                href={`#${i.path}`}
                onClick={(e) => {
                  e.preventDefault();
                  go(i.path);
                }}
              >
                {t(i.label)}
              </a>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
