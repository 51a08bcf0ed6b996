import { t, tn } from "../i18n/i18n.ts";

export const FAILS_KEY = "brindlemoor:auth-fails";
const FORGET_AFTER_MS = 24 * 60 * 60 * 1000;

export interface FailCounter {
  count: number;
  until: number;
  at: number;
}

export type FailMap = Record<string, FailCounter>;
export type TryKind = "password" | "code";

export const codeCounterKey = (accountKey: string) => `mfa:${accountKey}`;

/** The counter as it still counts: one older than a day whose wait is over is forgotten. */
export function liveCounter(map: FailMap, key: string, now: number): FailCounter | null {
  const c = Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
  if (!c || typeof c.count !== "number" || typeof c.until !== "number" || typeof c.at !== "number") return null;
  if (now - c.at > FORGET_AFTER_MS && c.until <= now) return null;
  return c;
}

/** Milliseconds left to wait before the next try, or 0. */
export function waitLeft(map: FailMap, key: string, now: number): number {
  const c = liveCounter(map, key, now);
  return c && c.until > now ? c.until - now : 0;
}

/** Counts one failure; returns the new counter (its `until` is in the future when a wait starts now). */
export function countFailure(map: FailMap, key: string, kind: TryKind, now: number): FailCounter {
  const previous = liveCounter(map, key, now);
  const count = (previous?.count ?? 0) + 1;
  let until = previous?.until ?? 0;
  if (kind === "password" && count >= 5) until = now + Math.min(900_000, 30_000 * 2 ** (count - 5));
  if (kind === "code" && count % 5 === 0) until = now + 60_000;
  const next = { count, until, at: now };
  map[key] = next;
  return next;
}

/** "Too many tries. Try again in …" with the time rounded up: seconds below a minute, else minutes. */
export function tooManyTriesText(ms: number): string {
  const seconds = Math.ceil(ms / 1000);
  const left = seconds < 60 ? tn(seconds, "{0} second", "{0} seconds") : tn(Math.ceil(ms / 60_000), "{0} minute", "{0} minutes");
  return t("Too many tries. Try again in {0}.", left);
}
