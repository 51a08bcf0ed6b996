// One DNS question through the gateway's "dns" service: the first resolver,
// then the second when the first fails, answers badly or reports a server
// failure. A cancelled or offline attempt ends at once: the other resolver
// would fare no better.

import { CheckFailure } from "./failure.ts";
import { RCODE, readDnsAnswer, type DnsAnswer } from "./dns-answer.ts";
import { isSuccess, transportWord, type ToolFetch } from "./tool-fetch.ts";

const RESOLVERS = [0, 1] as const;
const FINAL_WORDS = new Set(["aborted", "offline"]);

export type DnsLookup = (name: string, type: "MX" | "TXT") => Promise<DnsAnswer>;

/** Resolves with the answer (any answer code but a server failure), else throws the failure word. */
export function dnsLookup(fetch: ToolFetch, signal: AbortSignal): DnsLookup {
  return async (name, type) => {
    let word = "unavailable";
    for (const endpoint of RESOLVERS) {
      const res = await fetch({ service: "dns", endpoint, params: { name, type } }, signal);
      if (res.error) {
        word = transportWord(res.error);
        if (FINAL_WORDS.has(word)) break;
        continue;
      }
      const answer = isSuccess(res.status) ? readDnsAnswer(res.body) : null;
      if (answer && answer.status !== RCODE.serverFailure) return answer;
      word = "unavailable";
    }
    throw new CheckFailure(word);
  };
}
