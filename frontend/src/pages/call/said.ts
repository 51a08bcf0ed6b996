// What the toast after a saved outcome says: the outcome, then what changed.

import { formatDate, t } from "../../i18n/i18n.ts";
import { outcomeLabel, type OutcomeResult } from "../../calls/outcomes.ts";
import { stageLabel } from "../../pipeline/stages.ts";

export function outcomeToast(name: string, result: OutcomeResult): { text: string; description?: string } {
  const changes: string[] = [];
  if (result.addedLead) changes.push(t("Added to the pipeline"));
  if (result.stage) changes.push(t("Moved to {0}", stageLabel(result.stage)));
  if (result.nextStep) changes.push(t("Next step: {0}, {1}", result.nextStep.text, formatDate(result.nextStep.at, true)));
  if (result.task) changes.push(t("Task: {0}", result.task.title));
  const text = t("{0} logged for {1}", outcomeLabel(result.log.outcome), name);
  return changes.length > 0 ? { text, description: changes.join(" · ") } : { text };
}
