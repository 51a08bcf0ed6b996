// Reads Overpass answers off the page's thread: a big answer takes longer to
// parse and sift than the window may stand still, and only the few hundred
// businesses a scan keeps travel back.
import { readAnswer, type AnswerJob } from "./osm-discovery.ts";
import type { GatewayResponse } from "../bridge/contract.ts";

interface Request {
  id: number;
  answer: GatewayResponse;
  job: AnswerJob;
}

const scope = self as unknown as { onmessage: ((e: MessageEvent<Request>) => void) | null; postMessage(value: unknown): void };

scope.onmessage = (event) => {
  const { id, answer, job } = event.data;
  try {
    scope.postMessage({ id, verdict: readAnswer(answer, job) });
  } catch {
    scope.postMessage({ id, failed: true });
  }
};

scope.postMessage({ ready: true });
