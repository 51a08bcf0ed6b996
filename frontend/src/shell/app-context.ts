import { signal } from "@preact/signals";
import type { Capabilities } from "../bridge/capabilities.ts";
import type { Accounts } from "../accounts/service.ts";
import type { InjectedHost } from "../bridge/contract.ts";
import type { DesktopBridge } from "../bridge/desktop-bridge.ts";
import { clock } from "../lib/clock.ts";
import type { WorkspaceStore } from "../store/workspace.ts";

/** What start-up found out about where the interface runs; fixed for the page's life. */
export interface AppContext {
  host: InjectedHost | null;
  bridge: DesktopBridge | null;
  capabilities: Capabilities;
  embed: boolean;
  nosplash: boolean;
  store: WorkspaceStore;
  accounts: Accounts;
}

let context: AppContext | null = null;

export function setAppContext(next: AppContext): void {
  context = next;
}

export function app(): AppContext {
  if (!context) throw new Error("the application context is used before start-up");
  return context;
}

/** Short messages at the bottom of the window. */
export const toasts = signal<Array<{ id: number; text: string; tone: "info" | "danger" }>>([]);
let toastSeq = 0;

export function toast(text: string, tone: "info" | "danger" = "info"): void {
  const id = ++toastSeq;
  toasts.value = [...toasts.value, { id, text, tone }];
  clock().setTimeout(() => {
    toasts.value = toasts.value.filter((x) => x.id !== id);
  }, 5000);
}
