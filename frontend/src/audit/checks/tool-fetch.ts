// The shape of the gateway's tool services as the checks use them: one
// request, the caller's cancel signal, always an answer record.

import type { GatewayRequest, GatewayResponse } from "../../bridge/contract.ts";

export type ToolFetch = (request: GatewayRequest, signal: AbortSignal) => Promise<GatewayResponse>;

/** Transport words a caller keeps as they are; anything else is "unavailable". */
const KEPT_WORDS = new Set(["offline", "timeout", "aborted", "network"]);

export function transportWord(error: string | undefined): string {
  return error && KEPT_WORDS.has(error) ? error : "unavailable";
}

export function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}
