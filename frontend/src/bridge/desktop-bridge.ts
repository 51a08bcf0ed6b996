import type { InjectedHost } from "./contract.ts";
import { encodeForShell, mayLeavePage } from "./links.ts";

/** What the rest of the interface knows about the window it runs in. */
export interface DesktopBridge {
  readonly platform: "win32";
  readonly isDesktop: true;
  readonly frame: "custom";
  readonly appVersion: string;
  setTheme(theme: "dark" | "light"): void;
  openExternal(url: string): void;
  /** Calls back with the maximised state at once and on every change; returns an unsubscribe function. */
  onMaximizeChange(callback: (maximised: boolean) => void): () => void;
  minimize(): void;
  toggleMaximize(): void;
  close(): void;
}

export const APP_VERSION = "1.0.0";

function checkedForShell(url: string): string | null {
  return mayLeavePage(url) ? encodeForShell(url) : null;
}

/** The bridge over the shell's runtime; null when the page is not in the desktop window. */
export function desktopBridge(host: InjectedHost | null, win: Window): DesktopBridge | null {
  const runtime = host?.runtime;
  if (!runtime || typeof runtime.minimise !== "function") return null;
  const call = (fn: (() => void) | undefined) => {
    if (typeof fn === "function") fn.call(runtime);
  };
  return {
    platform: "win32",
    isDesktop: true,
    frame: "custom",
    appVersion: APP_VERSION,
    setTheme: (theme) => runtime.setTheme?.(theme),
    openExternal: (url) => {
      const address = checkedForShell(url);
      if (address) runtime.openURL?.(address);
    },
    onMaximizeChange: (callback) => {
      let last: boolean | undefined;
      let live = true;
      const query = () => {
        const ask = runtime.isMaximised;
        if (typeof ask !== "function") return;
        ask.call(runtime).then(
          (state) => {
            if (!live || state === last) return;
            last = state;
            callback(state);
          },
          () => {},
        );
      };
      query();
      win.addEventListener("resize", query);
      return () => {
        live = false;
        win.removeEventListener("resize", query);
      };
    },
    minimize: () => call(runtime.minimise),
    toggleMaximize: () => call(runtime.toggleMaximise),
    close: () => call(runtime.quit),
  };
}

/** The stand-in used to look at the custom frame in an ordinary browser (`?desktop=custom`). */
export function previewBridge(openTab: (url: string) => void): DesktopBridge {
  return {
    platform: "win32",
    isDesktop: true,
    frame: "custom",
    appVersion: "preview",
    setTheme: () => {},
    openExternal: (url) => {
      const address = checkedForShell(url);
      if (address) openTab(address);
    },
    onMaximizeChange: (callback) => {
      callback(false);
      return () => {};
    },
    minimize: () => {},
    toggleMaximize: () => {},
    close: () => {},
  };
}
