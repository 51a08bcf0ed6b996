// The stages a lead goes through, in the order the board shows them.

import { t } from "../i18n/i18n.ts";

export const STAGES = ["new", "researching", "contacted", "proposal", "won", "lost"] as const;

export type Stage = (typeof STAGES)[number];

export function isStage(value: unknown): value is Stage {
  return typeof value === "string" && (STAGES as readonly string[]).includes(value);
}

/** Won and lost deals need no next step. */
export function isClosed(stage: Stage): boolean {
  return stage === "won" || stage === "lost";
}

export function stageLabel(stage: Stage): string {
  switch (stage) {
    case "new": return t("New lead");
    case "researching": return t("Researching");
    case "contacted": return t("Contacted");
    case "proposal": return t("Proposal sent");
    case "won": return t("Won");
    case "lost": return t("Lost");
  }
}
