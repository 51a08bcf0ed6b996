import { afterEach, expect, test, vi } from "vitest";
import { pbkdf2Sync } from "node:crypto";
import { utf8 } from "../../src/accounts/crypto.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";

type Behaviour = "answers" | "never starts" | "fails to load" | "refuses the job";

/** A stand-in for the browser's worker, acting out one way a worker can behave. */
function workerThat(behaviour: Behaviour, seen: { jobs: number }) {
  return class {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: (() => void) | null = null;
    constructor() {
      queueMicrotask(() => {
        if (behaviour === "fails to load") this.onerror?.();
        else if (behaviour !== "never starts") this.onmessage?.({ data: { ready: true } });
      });
    }
    postMessage(job: { id: number; password: Uint8Array; salt: Uint8Array; iterations: number; bytes: number }) {
      seen.jobs++;
      const reply =
        behaviour === "answers"
          ? { id: job.id, hex: pbkdf2Sync(job.password, job.salt, job.iterations, job.bytes, "sha256").toString("hex") }
          : { id: job.id, failed: true };
      if (behaviour === "answers" || behaviour === "refuses the job") queueMicrotask(() => this.onmessage?.({ data: reply }));
    }
    terminate() {}
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

test.each<[Behaviour, number]>([
  ["answers", 1],
  ["never starts", 1],
  ["fails to load", 1],
  ["refuses the job", 1],
])("a worker that %s still gives the right hash", async (behaviour, jobs) => {
  // A fresh module for each case: the hashing module keeps its worker for the page's life.
  vi.resetModules();
  const clock = new FakeClock();
  (await import("../../src/lib/clock.ts")).setClock(clock);
  const seen = { jobs: 0 };
  vi.stubGlobal("Worker", workerThat(behaviour, seen));
  const { pbkdf2 } = await import("../../src/accounts/pbkdf2.ts");
  await Promise.resolve();
  const result = pbkdf2({ hash: "SHA-256", password: utf8("pässword"), salt: utf8("salt"), iterations: 10, bytes: 32 });
  await clock.advance(3_000);
  expect(await result).toBe(pbkdf2Sync("pässword", "salt", 10, 32, "sha256").toString("hex"));
  expect(seen.jobs).toBe(jobs);
});
