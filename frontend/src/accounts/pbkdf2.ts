import { clock } from "../lib/clock.ts";
import { pbkdf2Here, type Pbkdf2Job } from "./crypto.ts";

type Reply = { id: number; hex?: string; failed?: boolean; ready?: boolean };

// A worker that has not said it started by then is taken as one that never
// will (an embedded view may load it silently, never running it).
const START_LIMIT_MS = 3_000;

let worker: Worker | null = null;
let workerBroken = typeof Worker !== "function";
let seq = 0;
const waiting = new Map<number, { job: Pbkdf2Job; resolve(hex: string): void; reject(e: unknown): void }>();

function fallBack(): void {
  // A worker that cannot start (some embedded views refuse module workers)
  // leaves the work to this thread, where Web Crypto still runs it asynchronously.
  workerBroken = true;
  worker?.terminate();
  worker = null;
  const jobs = [...waiting.values()];
  waiting.clear();
  for (const w of jobs) pbkdf2Here(w.job).then(w.resolve, w.reject);
}

function hashWorker(): Worker | null {
  if (workerBroken) return null;
  if (worker) return worker;
  try {
    worker = new Worker(new URL("./pbkdf2-worker.ts", import.meta.url), { type: "module" });
  } catch {
    fallBack();
    return null;
  }
  const started = clock().setTimeout(() => fallBack(), START_LIMIT_MS);
  worker.onmessage = (event: MessageEvent<Reply>) => {
    if (event.data.ready) {
      clock().clearTimeout(started);
      return;
    }
    const w = waiting.get(event.data.id);
    if (!w) return;
    waiting.delete(event.data.id);
    if (event.data.hex !== undefined) w.resolve(event.data.hex);
    else pbkdf2Here(w.job).then(w.resolve, w.reject);
  };
  worker.onerror = () => {
    clock().clearTimeout(started);
    fallBack();
  };
  return worker;
}

/** PBKDF2 as lower-case hex, in a worker where the browser allows one. */
export function pbkdf2(job: Pbkdf2Job): Promise<string> {
  const w = hashWorker();
  if (!w) return pbkdf2Here(job);
  return new Promise((resolve, reject) => {
    const id = ++seq;
    waiting.set(id, { job, resolve, reject });
    w.postMessage({ id, ...job });
  });
}
