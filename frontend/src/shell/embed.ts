/** A Storage kept in memory for the life of the page. */
export class PageMemoryStorage implements Storage {
  protected map = new Map<string, string>();
  get length(): number {
    return this.map.size;
  }
  clear(): void {
    this.map.clear();
  }
  getItem(key: string): string | null {
    return this.map.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.map.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.map.delete(key);
  }
  setItem(key: string, value: string): void {
    this.map.set(key, String(value));
  }
}

/**
 * The embedded preview must not read or leave anything in the visitor's
 * browser: local and session storage become in-memory stores and IndexedDB is
 * hidden. Returns false when the browser would not let them be replaced.
 */
export function isolateStorage(win: Window): boolean {
  const local = new PageMemoryStorage();
  const session = new PageMemoryStorage();
  try {
    Object.defineProperty(win, "localStorage", { configurable: true, get: () => local });
    Object.defineProperty(win, "sessionStorage", { configurable: true, get: () => session });
    Object.defineProperty(win, "indexedDB", { configurable: true, get: () => undefined });
  } catch {
    return false;
  }
  return win.localStorage === local && win.sessionStorage === session && win.indexedDB === undefined;
}

export function isEmbedded(search: string): boolean {
  return new URLSearchParams(search).has("embed");
}

/** Tells a same-origin parent page that the preview is ready. */
export function announceReady(win: Window): void {
  if (win.parent === win) return;
  try {
    if (win.parent.location.origin !== win.location.origin) return;
  } catch {
    return;
  }
  win.parent.postMessage({ type: "brindlemoor:ready" }, win.location.origin);
}
