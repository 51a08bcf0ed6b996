// The pipeline as the board shows it: leads by stage, and what they are worth.
//
// A move changes one business of thousands, and the board is worked out
// again after every change. So a card is made once per business object (the
// workspace replaces a business whenever it changes), and a column whose
// cards are the same objects as before is handed back as the same array:
// the page then skips drawing it, and only a changed column is sorted.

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

export interface Board {
  columns: Column[];
  /** What the open deals could bring, and what the won ones did. */
  totals: { open: number; won: number };
}

const cards = new WeakMap<object, Card | null>();

function cardOf(business: BusinessRecord): Card | null {
  let card = cards.get(business);
  if (card === undefined) {
    const lead = leadOf(business);
    card = lead ? { business, lead } : null;
    cards.set(business, card);
  }
  return card;
}

/** The last board worked out, with each column's cards in workspace order (before sorting), to compare the next one with. */
let last: { businesses: object; order: object; board: Board; unsorted: Card[][] } | null = null;

function sameCards(a: readonly Card[] | undefined, b: readonly Card[]): boolean {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Every lead grouped by stage in board order, the latest moved first in each column, and the two totals. */
export function boardOf(doc: WorkspaceDoc): Board {
  if (last && last.businesses === doc.businesses && last.order === doc.businessOrder) return last.board;
  const byStage = STAGES.map(() => [] as Card[]);
  let open = 0;
  let won = 0;
  for (const business of businessesOf(doc)) {
    const card = cardOf(business);
    if (!card) continue;
    byStage[STAGES.indexOf(card.lead.stage)]!.push(card);
    if (!isClosed(card.lead.stage)) open += card.lead.value;
    else if (card.lead.stage === "won") won += card.lead.value;
  }
  const columns = STAGES.map((stage, i): Column => {
    const unsorted = byStage[i]!;
    if (last && sameCards(last.unsorted[i], unsorted)) return last.board.columns[i]!;
    return { stage, cards: [...unsorted].sort((a, b) => b.lead.movedAt - a.lead.movedAt) };
  });
  const previous = last?.board;
  const totals = previous && previous.totals.open === open && previous.totals.won === won ? previous.totals : { open, won };
  last = { businesses: doc.businesses, order: doc.businessOrder, board: { columns, totals }, unsorted: byStage };
  return last.board;
}

/** Every lead, grouped by stage in board order; the latest moved first in each column. */
export function board(doc: WorkspaceDoc): Column[] {
  return boardOf(doc).columns;
}

/** What the open deals could bring, and what the won ones did. */
export function pipelineValue(doc: WorkspaceDoc): { open: number; won: number } {
  return boardOf(doc).totals;
}
