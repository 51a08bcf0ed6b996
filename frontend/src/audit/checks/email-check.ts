// The e-mail health of a domain: MX first (a domain that does not exist ends
// the check), then its TXT records, its DMARC record and the usual DKIM
// selectors, a few at a time so one audit doesn't flood the resolvers.

import type { EmailRecord } from "../types.ts";
import { RCODE, mxRecords, txtRecords, type DnsAnswer } from "./dns-answer.ts";
import type { DnsLookup } from "./dns-lookup.ts";
import { CheckFailure } from "./failure.ts";
import { dkimState, mailPoints, readDkimKey, readDmarc, readMx, readSpf, type DkimKey } from "./mail-records.ts";

export const DKIM_SELECTORS = [
  "google", "selector1", "selector2", "default", "k1", "k2", "s1", "s2", "mail", "dkim", "smtp", "zoho", "zmail",
  "sig1", "protonmail", "fm1", "mxvault", "everlytickey1", "cm", "mandrill", "hs1", "key1",
] as const;
export const DKIM_AT_ONCE = 6;

/** The e-mail record with what it was read from, for the report's evidence. */
export interface EmailReading extends EmailRecord {
  senders: string[];
  dkimKeys: DkimKey[];
}

/** The texts of a TXT answer; a name that does not exist simply has none. */
function texts(answer: DnsAnswer): string[] {
  if (answer.status === RCODE.nameError) return [];
  if (answer.status !== RCODE.ok) throw new CheckFailure("unavailable");
  return txtRecords(answer);
}

/** Runs `work` over `items`, at most `limit` at once, keeping the order of the results. */
export async function inBatches<T, R>(items: readonly T[], limit: number, work: (item: T) => Promise<R>): Promise<R[]> {
  const results: R[] = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const at = next++;
      results[at] = await work(items[at]!);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}

/**
 * One selector's key. A selector whose lookup failed is only "not found":
 * a missing answer for one of 22 guesses says nothing about the domain;
 * a cancelled or offline lookup still ends the check.
 */
async function selectorKey(lookup: DnsLookup, domain: string, selector: string): Promise<DkimKey | null> {
  try {
    return readDkimKey(selector, texts(await lookup(`${selector}._domainkey.${domain}`, "TXT")));
  } catch (error) {
    if (error instanceof CheckFailure && (error.reason === "aborted" || error.reason === "offline")) throw error;
    return null;
  }
}

export async function emailHealth(domain: string, lookup: DnsLookup): Promise<EmailReading> {
  const mxAnswer = await lookup(domain, "MX");
  if (mxAnswer.status === RCODE.nameError) throw new CheckFailure("no_domain");
  if (mxAnswer.status !== RCODE.ok) throw new CheckFailure("unavailable");
  const [domainTxt, dmarcTxt, keys] = await Promise.all([
    lookup(domain, "TXT").then(texts),
    lookup(`_dmarc.${domain}`, "TXT").then(texts),
    inBatches(DKIM_SELECTORS, DKIM_AT_ONCE, (s) => selectorKey(lookup, domain, s)),
  ]);
  const mx = readMx(mxRecords(mxAnswer));
  const spf = readSpf(domainTxt);
  const dmarc = readDmarc(dmarcTxt);
  const dkimKeys = keys.filter((k): k is DkimKey => k !== null);
  const dkim = dkimState(dkimKeys);
  return {
    domain,
    points: mailPoints(mx.state, spf.state, dkim, dmarc.state),
    mx: mx.state,
    spf: spf.state,
    dkim,
    dmarc: dmarc.state,
    mxProblem: mx.problem,
    spfProblem: spf.problem,
    dmarcProblem: dmarc.problem,
    provider: mx.provider,
    senders: spf.senders,
    dkimKeys,
  };
}
