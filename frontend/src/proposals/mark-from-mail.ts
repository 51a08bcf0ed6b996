// A proposal sent from the user's own mail is marked sent by itself: once the
// user opened the composer for a draft, the first real send after that to the
// same business, or one carrying the proposal's link, is taken as the send.
// Silent (the e-mail itself already counted the offer's use and wrote its
// activity) and dated when the message went.

import type { ProposalRecord } from "../offers/types.ts";
import type { Row, WorkspaceDoc } from "../store/document.ts";
import type { WorkspaceStore } from "../store/workspace.ts";
import { clock } from "../lib/clock.ts";
import { firstName } from "../store/activity.ts";
import { lang } from "../i18n/i18n.ts";
import { markSent, type ProposalEnv } from "./operations.ts";
import { proposalsOf } from "./records.ts";
import { onSentListChange, sentIndex, type SentIndex, type SentMessage } from "./sent-mail.ts";

/** A message written a moment before the composer was noted still counts: the two clocks are not one. */
export const SEND_SLACK_MS = 1000;

/** The path a proposal's link carries, followed by something that can't continue its id. */
function linksTo(body: string, id: string): boolean {
  const path = `/p/${id}`;
  for (let at = body.indexOf(path); at >= 0; at = body.indexOf(path, at + 1)) {
    if (!/[A-Za-z0-9_-]/.test(body.charAt(at + path.length))) return true;
  }
  return false;
}

function firstSend(p: ProposalRecord, index: SentIndex): SentMessage | undefined {
  const from = p.sendOpenedAt! - SEND_SLACK_MS;
  const own = index.byBusiness.get(p.businessId)?.find((m) => m.at >= from);
  const linked = index.all.find((m) => m.at >= from && linksTo(m.body, p.id));
  if (!own) return linked;
  return linked && linked.at < own.at ? linked : own;
}

/** The drafts the sent mail shows were sent, each with its message's time. */
export function mailMatches(proposals: readonly ProposalRecord[], list: readonly Row[]): Array<{ id: string; at: number }> {
  const waiting = proposals.filter((p) => p.status === "draft" && p.sendOpenedAt !== undefined);
  if (waiting.length === 0) return [];
  const index = sentIndex(list);
  const out: Array<{ id: string; at: number }> = [];
  for (const p of waiting) {
    const message = firstSend(p, index);
    if (message) out.push({ id: p.id, at: message.at });
  }
  return out;
}

export function markSentFromMail(doc: WorkspaceDoc, list: readonly Row[], env: ProposalEnv): WorkspaceDoc {
  let next = doc;
  for (const { id, at } of mailMatches(proposalsOf(doc), list)) next = markSent(next, id, { at, silent: true }, env).doc;
  return next;
}

/** Watches the sent mail for as long as the program runs; returns the way to stop. */
export function watchSentMail(store: WorkspaceStore): () => void {
  return onSentListChange((list) => {
    const waiting = proposalsOf(store.current.value.doc).some((p) => p.status === "draft" && p.sendOpenedAt !== undefined);
    if (!waiting) return;
    store.change((doc) => markSentFromMail(doc, list, { now: clock().now(), meId: doc.meId, firstName: firstName(doc), lang: lang.value }));
  });
}
