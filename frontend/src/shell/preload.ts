import type { Clock } from "../lib/clock.ts";

export const PRELOAD_START_MS = 1500;
export const PRELOAD_IDLE_LIMIT_MS = 4000;
export const PRELOAD_GAP_MS = 120;

/**
 * Loads page chunks in the background, one at a time, each when the page is
 * idle, with a short gap between loads so the user's own work comes first.
 * Returns a function that stops it.
 */
export function preloadInBackground(
  clock: Clock,
  names: readonly string[],
  load: (name: string) => Promise<unknown>,
): () => void {
  let stopped = false;
  let timer: number | null = null;
  let idle: number | null = null;
  const queue = [...names];

  const next = () => {
    timer = null;
    const name = queue.shift();
    if (stopped || name === undefined) return;
    idle = clock.whenIdle(() => {
      idle = null;
      if (stopped) return;
      load(name)
        .catch(() => {})
        .finally(() => {
          if (!stopped) timer = clock.setTimeout(next, PRELOAD_GAP_MS);
        });
    }, PRELOAD_IDLE_LIMIT_MS);
  };

  timer = clock.setTimeout(next, PRELOAD_START_MS);
  return () => {
    stopped = true;
    if (timer !== null) clock.clearTimeout(timer);
    if (idle !== null) clock.cancelIdle(idle);
  };
}
