// The workspace's activity list: what happened, newest first. Every feature
// writes its entries through here, so the limit and the way a member is
// named are the same everywhere.

import { t } from "../i18n/i18n.ts";
import type { Row, WorkspaceDoc } from "./document.ts";

/** Entries kept; the oldest go first. */
export const ACTIVITY_KEPT = 300;

export interface ActivityEntry {
  id: string;
  at: number;
  actorId: string;
  kind: string;
  text: string;
  [key: string]: unknown;
}

/** The workspace with `entry` first in its activity list. */
export function addActivity(doc: WorkspaceDoc, entry: ActivityEntry): WorkspaceDoc {
  return { ...doc, activity: [entry as unknown as Row, ...doc.activity].slice(0, ACTIVITY_KEPT) };
}

/** The current member's first name, as activity texts name them; "You" when the workspace doesn't know it. */
export function firstName(doc: WorkspaceDoc): string {
  const me = doc.members.find((m) => m.id === doc.meId) as { name?: unknown } | undefined;
  const name = typeof me?.name === "string" ? me.name.trim().split(/\s+/)[0] : "";
  return name || t("You");
}
