import type { PageName } from "./page-props.ts";

export interface Route {
  pattern: string;
  key: string;
  nav: string;
  /** English title; shown through the catalogue. */
  title: string;
  page: PageName;
}

/** The route table, in matching order: the first row that matches wins. */
export const ROUTES: readonly Route[] = [
  { pattern: "/dashboard", key: "dashboard", nav: "dashboard", title: "Home", page: "dashboard" },
  { pattern: "/scans/new", key: "scan-new", nav: "scans", title: "New scan", page: "scan-new" },
  { pattern: "/scans/:id", key: "scan", nav: "scans", title: "Scan", page: "scan" },
  { pattern: "/scans", key: "scans", nav: "scans", title: "AreaSweep", page: "scans" },
  { pattern: "/map", key: "map", nav: "map", title: "Areaview", page: "map" },
  { pattern: "/businesses/:id", key: "businesses", nav: "businesses", title: "Businesses", page: "businesses" },
  { pattern: "/businesses", key: "businesses", nav: "businesses", title: "Businesses", page: "businesses" },
  { pattern: "/competitors", key: "competitors", nav: "competitors", title: "Competitors", page: "competitors" },
  { pattern: "/builder/:id", key: "build", nav: "builder", title: "Build", page: "build" },
  { pattern: "/builder", key: "builder", nav: "builder", title: "AI Builder", page: "builder" },
  { pattern: "/ai/:id", key: "agent", nav: "agent", title: "Brindlemoor AI", page: "agent" },
  { pattern: "/ai", key: "agent", nav: "agent", title: "Brindlemoor AI", page: "agent" },
  { pattern: "/automations/:id", key: "workflow", nav: "automations", title: "Workflow", page: "workflow" },
  { pattern: "/automations", key: "automations", nav: "automations", title: "Automations", page: "automations" },
  { pattern: "/pipeline", key: "pipeline", nav: "pipeline", title: "Market pipeline", page: "pipeline" },
  { pattern: "/reports/:id", key: "report", nav: "builder", title: "Report", page: "report" },
  { pattern: "/clients", key: "clients", nav: "clients", title: "Clients", page: "clients" },
  { pattern: "/projects/:id", key: "project", nav: "projects", title: "Project", page: "project" },
  { pattern: "/settings/:tab", key: "settings", nav: "settings", title: "Settings", page: "settings" },
  { pattern: "/settings", key: "settings", nav: "settings", title: "Settings", page: "settings" },
  { pattern: "/help", key: "help", nav: "help", title: "Help center", page: "help" },
  { pattern: "/mail/:folder/:id", key: "mail", nav: "mail", title: "Inbox", page: "mail" },
  { pattern: "/mail/:folder", key: "mail", nav: "mail", title: "Inbox", page: "mail" },
  { pattern: "/mail", key: "mail", nav: "mail", title: "Inbox", page: "mail" },
  { pattern: "/email-builder/:id", key: "email-builder-edit", nav: "emailBuilder", title: "Email builder", page: "email-builder" },
  { pattern: "/email-builder", key: "email-builder", nav: "emailBuilder", title: "Email builder", page: "email-templates" },
  { pattern: "/offers", key: "offers", nav: "offers", title: "Offers", page: "offers" },
  { pattern: "/analytics", key: "analytics", nav: "analytics", title: "Analytics", page: "analytics" },
  { pattern: "/notifications", key: "notifications", nav: "notifications", title: "Notifications", page: "notifications" },
  { pattern: "/start", key: "start", nav: "start", title: "Getting started", page: "start" },
  { pattern: "/today", key: "today", nav: "today", title: "Today", page: "today" },
  { pattern: "/call", key: "call", nav: "today", title: "Call mode", page: "call" },
  { pattern: "/sequences/:id", key: "sequence", nav: "automations", title: "Sequence", page: "sequence" },
  { pattern: "/proposals/:id", key: "proposal", nav: "proposals", title: "Proposal", page: "proposal" },
  { pattern: "/proposals", key: "proposals", nav: "proposals", title: "Proposals", page: "proposals" },
  { pattern: "/audit/:id", key: "audit", nav: "businesses", title: "Revenue at stake", page: "audit" },
  { pattern: "/tools/audit/site/:domain", key: "tool-audit-report", nav: "toolAudit", title: "Website audit", page: "audit-report" },
  { pattern: "/tools/audit/:id", key: "tool-audit-report", nav: "toolAudit", title: "Website audit", page: "audit-report" },
  { pattern: "/tools/audit", key: "tool-audit", nav: "toolAudit", title: "Website audit", page: "audit-tool" },
  { pattern: "/tools/speed", key: "tool-speed", nav: "toolSpeed", title: "Site speed", page: "tool-speed" },
  { pattern: "/tools/email", key: "tool-email", nav: "toolEmail", title: "Email health", page: "tool-email" },
  { pattern: "/tools/tech", key: "tool-tech", nav: "toolTech", title: "Site technology", page: "tool-tech" },
  { pattern: "/tools/contacts", key: "tool-contacts", nav: "toolContacts", title: "Published contacts", page: "tool-contacts" },
  { pattern: "/tools/history", key: "tool-history", nav: "toolHistory", title: "Site history", page: "tool-history" },
  { pattern: "/tools/qr", key: "tool-qr", nav: "toolQr", title: "QR codes", page: "tool-qr" },
  { pattern: "/tools/colours", key: "tool-colours", nav: "toolColours", title: "Brand kit", page: "tool-colours" },
  { pattern: "/tools/posts", key: "tool-posts", nav: "toolPosts", title: "Post maker", page: "tool-posts" },
  { pattern: "/tools", key: "tools", nav: "tools", title: "Tools", page: "tools" },
  { pattern: "*", key: "not-found", nav: "notFound", title: "Page not found", page: "not-found" },
];

/** Pages in the order of the main navigation; the background preloader follows it, then the rest. */
export const NAV_ORDER: readonly PageName[] = [
  "today", "scans", "businesses", "map", "analytics", "mail", "email-templates", "offers", "proposals",
  "builder", "automations", "pipeline", "clients", "tools", "start", "help", "settings", "notifications",
];

/** Route prefixes the embedded preview may open. */
export const EMBED_ALLOWED: readonly string[] = [
  "/dashboard", "/today", "/work", "/scans", "/map", "/businesses", "/opportunities", "/competitors", "/analytics",
];
