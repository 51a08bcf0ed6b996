// The pipeline as the board shows it: leads by stage, and what they are worth.

import { businessesOf, type BusinessRecord } from "../scan/records.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import { leadOf, type Lead } from "./lead.ts";
import { isClosed, STAGES, type Stage } from "./stages.ts";

export interface Card {
  business: BusinessRecord;
  lead: Lead;
}

export interface Column {
  stage: Stage;
  cards: Card[];
}

/** Every lead, grouped by stage in board order; the latest moved first in each column. */
export function board(doc: WorkspaceDoc): Column[] {
  const byStage = new Map<Stage, Card[]>(STAGES.map((s) => [s, []]));
  for (const business of businessesOf(doc)) {
    const lead = leadOf(business);
    if (lead) byStage.get(lead.stage)!.push({ business, lead });
  }
  return STAGES.map((stage) => ({ stage, cards: byStage.get(stage)!.sort((a, b) => b.lead.movedAt - a.lead.movedAt) }));
}

/** What the open deals could bring, and what the won ones did. */
export function pipelineValue(doc: WorkspaceDoc): { open: number; won: number } {
  let open = 0;
  let won = 0;
  for (const business of businessesOf(doc)) {
    const lead = leadOf(business);
    if (!lead) continue;
    if (!isClosed(lead.stage)) open += lead.value;
    else if (lead.stage === "won") won += lead.value;
  }
  return { open, won };
}
