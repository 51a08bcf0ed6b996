// How the interface benches state a series of runs: the median and the worst,
// and a figure beside its peer's as a ratio; and how they time a change, from
// its start to the end of the frame that shows it.

import type { Page } from "playwright-core";

export function median(xs: readonly number[]): number {
  if (xs.length === 0) return NaN;
  return [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
}

/** "median 123 ms, worst 150 ms (7 runs)". */
export function spread(xs: readonly number[]): string {
  return `median ${median(xs).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms (${xs.length} runs)`;
}

/** How many times the peer's median the figure's median is. */
export function ratio(figure: readonly number[], peer: readonly number[]): string {
  return `${(median(figure) / median(peer)).toFixed(1)}×`;
}

export function kilobytes(bytes: number): string {
  return `${(bytes / 1024).toFixed(1)} KB`;
}

export function verdict(xs: readonly number[], target: number): string {
  return median(xs) <= target ? "within target" : "OVER TARGET";
}

/** What shows a change is on screen: the selector matches (`count` times when given), its first match with this text, or any text but `not`. */
export interface Shown {
  selector: string;
  text?: string;
  not?: string;
  count?: number;
}

/** Where the clock starts: at a route change the page makes, or at an input event before the page sees it. */
export type Start = { route: string } | { event: string; key?: string };

/**
 * Milliseconds from the start to the end of the frame that draws everything
 * `shown` asks for, on a page left quiet first. `act` makes the input an
 * event start waits for.
 */
export async function timeToFrame(page: Page, start: Start, shown: readonly Shown[], act?: () => Promise<unknown>): Promise<number> {
  await settle(page);
  await page.evaluate(
    ({ start, shown }) => {
      const holds = () =>
        shown.every((s) => {
          const found = document.querySelectorAll(s.selector);
          if (s.count === undefined ? found.length === 0 : found.length !== s.count) return false;
          const text = found[0]?.textContent ?? "";
          return (s.text === undefined || text === s.text) && (s.not === undefined || text !== s.not);
        });
      (window as unknown as { __frame: Promise<number> }).__frame = new Promise<number>((resolve, reject) => {
        const begin = () => {
          const t0 = performance.now();
          const giveUp = setTimeout(() => {
            observer.disconnect();
            reject(new Error(`never shown: ${JSON.stringify(shown)}`));
          }, 30_000);
          const observer = new MutationObserver(() => {
            if (!holds()) return;
            observer.disconnect();
            clearTimeout(giveUp);
            requestAnimationFrame(() => {
              // A message posted in the frame's callbacks arrives once the frame has been laid out and painted.
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve(performance.now() - t0);
              channel.port2.postMessage(null);
            });
          });
          observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        };
        if ("route" in start) {
          begin();
          location.hash = start.route;
          return;
        }
        const onInput = (e: Event) => {
          if (start.key !== undefined && (e as KeyboardEvent).key !== start.key) return;
          window.removeEventListener(start.event, onInput, true);
          begin();
        };
        window.addEventListener(start.event, onInput, true);
      });
    },
    { start, shown },
  );
  if (act) await act();
  return page.evaluate(() => (window as unknown as { __frame: Promise<number> }).__frame);
}

/**
 * Waits until the page's main thread has had nothing to do for a while, so
 * work left over from the page before (a ranking done in slices, a save)
 * never falls inside the next measurement: a stream of messages posted to
 * itself must go round with no gap longer than a few milliseconds.
 */
export function settle(page: Page, quietMs = 250): Promise<void> {
  return page.evaluate(
    (quietMs) =>
      new Promise<void>((resolve) => {
        const started = performance.now();
        let since = started;
        let last = started;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          const now = performance.now();
          if (now - last > 8) since = now;
          last = now;
          if (now - since >= quietMs || now - started > 20_000) {
            channel.port1.close();
            resolve();
            return;
          }
          channel.port2.postMessage(null);
        };
        channel.port2.postMessage(null);
      }),
    quietMs,
  );
}

/** Goes to a route and waits until it is drawn: the step between two measured runs. */
export async function visit(page: Page, route: string, ready: string): Promise<void> {
  await page.evaluate((route) => (location.hash = route), route);
  await page.waitForSelector(ready);
}

/** The workspace saves the fake host has taken so far. */
export function saves(page: Page): Promise<number> {
  return page.evaluate(() => (window as unknown as { __fakeHost: { log: { calls: Array<{ method: string }> } } }).__fakeHost.log.calls.filter((c) => c.method === "StoreWrite").length);
}

/** Waits for the save of a change made after `before` saves, so that it never falls inside the next measurement. */
export async function saved(page: Page, before: number): Promise<void> {
  await page.waitForFunction(
    (n) => (window as unknown as { __fakeHost: { log: { calls: Array<{ method: string }> } } }).__fakeHost.log.calls.filter((c) => c.method === "StoreWrite").length > n,
    before,
    { timeout: 30_000, polling: 50 },
  );
}
