// The sent mail proposals and call mode look at: which real e-mails went to a
// business, and when the list of them changes. Until the mailbox module keeps
// its own "sent" list this reads the workspace's `mail` list; only a message
// that really left (status "sent", not a demonstration) counts.
//
// The list is indexed once per list object: the workspace replaces the list
// whenever a message is added, so an index is never stale and never rebuilt
// for the same list.

import { effect, untracked } from "@preact/signals";
import { app } from "../shell/app-context.ts";
import type { Row } from "../store/document.ts";

export interface SentMessage {
  id: string;
  businessId: string;
  at: number;
  /** Subject, text and HTML together: where a proposal's link would be found. */
  body: string;
}

export interface MailSource {
  list(): readonly Row[];
  /** Calls back with the new list each time it is replaced; returns the unsubscribe function. */
  subscribe(callback: (list: readonly Row[]) => void): () => void;
}

export interface SentIndex {
  /** Real sends, oldest first. */
  all: readonly SentMessage[];
  /** Real sends per business, oldest first. */
  byBusiness: ReadonlyMap<string, readonly SentMessage[]>;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** A message that really went out: sent, not failed, not demonstration mail. */
export function isRealSend(row: Row): boolean {
  return row.status === "sent" && row.sample !== true && !text(row.error) && typeof row.at === "number" && Number.isFinite(row.at);
}

const indexes = new WeakMap<readonly Row[], SentIndex>();

export function sentIndex(list: readonly Row[]): SentIndex {
  let index = indexes.get(list);
  if (index) return index;
  const all: SentMessage[] = [];
  const byBusiness = new Map<string, SentMessage[]>();
  for (const row of list) {
    if (!isRealSend(row)) continue;
    const message = { id: row.id, businessId: text(row.businessId), at: row.at as number, body: `${text(row.subject)}\n${text(row.text)}\n${text(row.html)}` };
    all.push(message);
    if (!message.businessId) continue;
    const own = byBusiness.get(message.businessId);
    if (own) own.push(message);
    else byBusiness.set(message.businessId, [message]);
  }
  const oldestFirst = (a: SentMessage, b: SentMessage) => a.at - b.at;
  all.sort(oldestFirst);
  for (const own of byBusiness.values()) own.sort(oldestFirst);
  index = { all, byBusiness };
  indexes.set(list, index);
  return index;
}

// ---- The seam ----------------------------------------------------------------------------

const workspaceMail: MailSource = {
  list: () => app().store.current.value.doc.mail,
  subscribe: (callback) => {
    let last: readonly Row[] | null = null;
    return effect(() => {
      const list = app().store.current.value.doc.mail;
      if (list === last) return;
      last = list;
      untracked(() => callback(list));
    });
  },
};

let source: MailSource = workspaceMail;

/** Binds where sent mail is read from; null goes back to the workspace's list. */
export function bindMailSource(next: MailSource | null): void {
  source = next ?? workspaceMail;
}

/** The newest real send to the business, if any. */
export function latestRealSend(businessId: string): SentMessage | undefined {
  const own = sentIndex(source.list()).byBusiness.get(businessId);
  return own?.[own.length - 1];
}

export function onSentListChange(callback: (list: readonly Row[]) => void): () => void {
  return source.subscribe(callback);
}
