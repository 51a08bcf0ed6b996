import { sleep, type Clock } from "../lib/clock.ts";
import type { FlushResult } from "./scheduler.ts";

export const ANSWER_LIMIT_MS = 5000;
export const RETRY_WINDOW_MS = 4000;
export const RETRY_GAP_MS = 500;

/**
 * The interface's side of closing the window: save, and tell the host exactly
 * once whether everything was saved. The host waits 6 s at most, so the answer
 * comes after at most 5 s even when a save hangs.
 */
export async function answerClose(
  clock: Clock,
  flush: () => Promise<FlushResult>,
  answer: (code: string) => unknown,
): Promise<string> {
  const start = clock.now();
  let answered: string | null = null;
  const send = (code: string) => {
    if (answered !== null) return;
    answered = code;
    try {
      Promise.resolve(answer(code)).catch(() => {});
    } catch {
      // The host's answer method never matters to the outcome.
    }
  };
  const timer = clock.setTimeout(() => send("timeout"), ANSWER_LIMIT_MS);
  const attempt = async (): Promise<FlushResult> => {
    try {
      return await flush();
    } catch {
      return { ok: false, code: "io" };
    }
  };
  let result = await attempt();
  while (!result.ok && clock.now() - start < RETRY_WINDOW_MS && answered === null) {
    await sleep(RETRY_GAP_MS, clock);
    result = await attempt();
  }
  clock.clearTimeout(timer);
  send(result.ok ? "" : result.code);
  return answered ?? "";
}
