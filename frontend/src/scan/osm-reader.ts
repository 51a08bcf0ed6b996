// Where the page reads Overpass answers: in a worker when the window lets one
// start, else on its own thread. An answer the worker fails on is read here,
// so a worker problem never costs a scan.

import type { GatewayResponse } from "../bridge/contract.ts";
import type { Clock } from "../lib/clock.ts";
import { readHere, type AnswerJob, type AnswerReader, type AnswerReading, type Verdict } from "./osm-discovery.ts";

type Reply = { id: number; verdict?: Verdict<AnswerReading>; failed?: true; ready?: true };

/** A worker that has not said it started by then never will (some embedded views load it silently). */
const START_LIMIT_MS = 3000;

export function workerReader(clock: Clock, start: () => Worker = () => new Worker(new URL("./osm-reader-worker.ts", import.meta.url), { type: "module" })): AnswerReader {
  const here = readHere(clock);
  let worker: Worker | null = null;
  // Where there is no Worker at all, starting one throws and the page reads for itself.
  let broken = false;
  let seq = 0;
  const waiting = new Map<number, { res: GatewayResponse; job: AnswerJob; resolve(v: Verdict<AnswerReading>): void }>();

  const fallBack = () => {
    broken = true;
    worker?.terminate();
    worker = null;
    const left = [...waiting.values()];
    waiting.clear();
    for (const w of left) void here(w.res, w.job).then(w.resolve);
  };

  const started = (): Worker | null => {
    if (broken) return null;
    if (worker) return worker;
    try {
      worker = start();
    } catch {
      fallBack();
      return null;
    }
    const timer = clock.setTimeout(fallBack, START_LIMIT_MS);
    worker.onmessage = (event: MessageEvent<Reply>) => {
      if (event.data.ready) {
        clock.clearTimeout(timer);
        return;
      }
      const w = waiting.get(event.data.id);
      if (!w) return;
      waiting.delete(event.data.id);
      if (event.data.verdict) w.resolve(event.data.verdict);
      else void here(w.res, w.job).then(w.resolve);
    };
    worker.onerror = () => {
      clock.clearTimeout(timer);
      fallBack();
    };
    return worker;
  };

  return (res, job) => {
    const w = started();
    if (!w) return here(res, job);
    return new Promise((resolve) => {
      const id = ++seq;
      waiting.set(id, { res, job, resolve });
      w.postMessage({ id, answer: res, job });
    });
  };
}
