import Dashboard from "../pages/dashboard/index.tsx";
import type { ComponentType } from "preact";
import type { PageModule, PageName, PageProps } from "./page-props.ts";

export type { PageModule, PageName, PageProps } from "./page-props.ts";

/** Every page but the home dashboard is its own chunk, loaded when first needed. */
export const LAZY_PAGES: Readonly<Record<Exclude<PageName, "dashboard">, () => Promise<PageModule>>> = {
  "scan-new": () => import("../pages/scan-new/index.tsx"),
  "scan": () => import("../pages/scan/index.tsx"),
  "scans": () => import("../pages/scans/index.tsx"),
  "map": () => import("../pages/map/index.tsx"),
  "businesses": () => import("../pages/businesses/index.tsx"),
  "competitors": () => import("../pages/competitors/index.tsx"),
  "build": () => import("../pages/build/index.tsx"),
  "builder": () => import("../pages/builder/index.tsx"),
  "agent": () => import("../pages/agent/index.tsx"),
  "workflow": () => import("../pages/workflow/index.tsx"),
  "automations": () => import("../pages/automations/index.tsx"),
  "pipeline": () => import("../pages/pipeline/index.tsx"),
  "report": () => import("../pages/report/index.tsx"),
  "clients": () => import("../pages/clients/index.tsx"),
  "project": () => import("../pages/project/index.tsx"),
  "settings": () => import("../pages/settings/index.tsx"),
  "help": () => import("../pages/help/index.tsx"),
  "mail": () => import("../pages/mail/index.tsx"),
  "email-builder": () => import("../pages/email-builder/index.tsx"),
  "email-templates": () => import("../pages/email-templates/index.tsx"),
  "offers": () => import("../pages/offers/index.tsx"),
  "analytics": () => import("../pages/analytics/index.tsx"),
  "notifications": () => import("../pages/notifications/index.tsx"),
  "start": () => import("../pages/start/index.tsx"),
  "today": () => import("../pages/today/index.tsx"),
  "call": () => import("../pages/call/index.tsx"),
  "sequence": () => import("../pages/sequence/index.tsx"),
  "proposal": () => import("../pages/proposal/index.tsx"),
  "proposals": () => import("../pages/proposals/index.tsx"),
  "audit": () => import("../pages/audit/index.tsx"),
  "audit-report": () => import("../pages/audit-report/index.tsx"),
  "audit-tool": () => import("../pages/audit-tool/index.tsx"),
  "tool-speed": () => import("../pages/tool-speed/index.tsx"),
  "tool-email": () => import("../pages/tool-email/index.tsx"),
  "tool-tech": () => import("../pages/tool-tech/index.tsx"),
  "tool-contacts": () => import("../pages/tool-contacts/index.tsx"),
  "tool-history": () => import("../pages/tool-history/index.tsx"),
  "tool-qr": () => import("../pages/tool-qr/index.tsx"),
  "tool-colours": () => import("../pages/tool-colours/index.tsx"),
  "tool-posts": () => import("../pages/tool-posts/index.tsx"),
  "tools": () => import("../pages/tools/index.tsx"),
  "not-found": () => import("../pages/not-found/index.tsx"),
};

export const EAGER_PAGES: Partial<Record<PageName, ComponentType<PageProps>>> = { dashboard: Dashboard };
