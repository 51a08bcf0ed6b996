import { signal } from "@preact/signals";
import type { Capabilities } from "../bridge/capabilities.ts";
import type { Accounts } from "../accounts/service.ts";
import type { InjectedHost } from "../bridge/contract.ts";
import type { DesktopBridge } from "../bridge/desktop-bridge.ts";
import { t } from "../i18n/i18n.ts";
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

/** A button on a toast: a short label and what it does. */
export interface ToastAction {
  label: string;
  run(): void;
}

export interface Toast {
  id: number;
  text: string;
  tone: "info" | "danger";
  description?: string;
  action?: ToastAction;
  /** The action puts back what the toast reports; Ctrl+Z runs the newest such action. */
  undo?: boolean;
}

export interface ToastOptions {
  tone?: "info" | "danger";
  /** A second, smaller line. */
  description?: string;
  action?: ToastAction;
  /** An "Undo" button that runs this; Ctrl+Z outside a text field runs it too. */
  undo?: () => void;
}

/** How long a toast stays: one with a button stays long enough to reach it. */
const TOAST_MS = 5000;
const ACTION_TOAST_MS = 8000;

/** Short messages at the bottom of the window. */
export const toasts = signal<Toast[]>([]);
let toastSeq = 0;

export function dismissToast(id: number): void {
  toasts.value = toasts.value.filter((x) => x.id !== id);
}

export function toast(text: string, options: "info" | "danger" | ToastOptions = {}): number {
  const o: ToastOptions = typeof options === "string" ? { tone: options } : options;
  const id = ++toastSeq;
  const undo = o.undo;
  const action = undo ? { label: t("Undo"), run: undo } : o.action;
  const entry: Toast = { id, text, tone: o.tone ?? "info", ...(o.description ? { description: o.description } : {}), ...(action ? { action } : {}), ...(undo ? { undo: true } : {}) };
  toasts.value = [...toasts.value, entry];
  clock().setTimeout(() => dismissToast(id), action ? ACTION_TOAST_MS : TOAST_MS);
  return id;
}

/** Runs a toast's button once and takes the toast away. */
export function runToastAction(id: number): void {
  const entry = toasts.value.find((x) => x.id === id);
  if (!entry?.action) return;
  dismissToast(id);
  entry.action.run();
}

/** Runs the undo of the newest toast that offers one; false when none is showing. */
export function undoNewest(): boolean {
  const newest = [...toasts.value].reverse().find((x) => x.undo);
  if (!newest) return false;
  runToastAction(newest.id);
  return true;
}
