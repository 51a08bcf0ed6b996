import type { ComponentType } from "preact";
import { EAGER_PAGES, LAZY_PAGES, type PageName, type PageProps } from "./pages.ts";

const loaded = new Map<PageName, ComponentType<PageProps>>(
  Object.entries(EAGER_PAGES) as Array<[PageName, ComponentType<PageProps>]>,
);
const loading = new Map<PageName, Promise<ComponentType<PageProps>>>();

export function loadedPage(name: PageName): ComponentType<PageProps> | undefined {
  return loaded.get(name);
}

/**
 * Loads a page's chunk once. A failure is logged and forgotten, so the next
 * time the page is needed it is tried again.
 */
export function loadPage(name: PageName, log: (m: string) => void = console.error): Promise<ComponentType<PageProps>> {
  const ready = loaded.get(name);
  if (ready) return Promise.resolve(ready);
  const pending = loading.get(name);
  if (pending) return pending;
  const loader = LAZY_PAGES[name as keyof typeof LAZY_PAGES];
  const attempt = loader()
    .then((module) => {
      loaded.set(name, module.default);
      return module.default;
    })
    .catch((error: unknown) => {
      log(`[app] ${name} could not be loaded`);
      throw error;
    })
    .finally(() => loading.delete(name));
  loading.set(name, attempt);
  return attempt;
}
