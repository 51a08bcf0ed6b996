// What the router hands every page. A module of its own, so that a page can
// name its props without importing the table that loads every page.

import type { ComponentType } from "preact";

export interface PageProps {
  params: Record<string, string>;
  query: string;
}

export type PageModule = { default: ComponentType<PageProps> };

/** Every page the routes may name; the home dashboard is the one loaded with the shell. */
export type PageName =
  | "dashboard"
  | "scan-new"
  | "scan"
  | "scans"
  | "map"
  | "businesses"
  | "competitors"
  | "build"
  | "builder"
  | "agent"
  | "workflow"
  | "automations"
  | "pipeline"
  | "report"
  | "clients"
  | "project"
  | "settings"
  | "help"
  | "mail"
  | "email-builder"
  | "email-templates"
  | "offers"
  | "analytics"
  | "notifications"
  | "start"
  | "today"
  | "call"
  | "sequence"
  | "proposal"
  | "proposals"
  | "audit"
  | "audit-report"
  | "audit-tool"
  | "tool-speed"
  | "tool-email"
  | "tool-tech"
  | "tool-contacts"
  | "tool-history"
  | "tool-qr"
  | "tool-colours"
  | "tool-posts"
  | "tools"
  | "not-found";
