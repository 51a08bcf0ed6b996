import type { InjectedHost } from "../bridge/contract.ts";
import { methods } from "../bridge/host.ts";
import { clock, withTimeLimit, type Clock } from "../lib/clock.ts";

export const SEALED_PREFIX = "dpapi:";
const CALL_LIMIT_MS = 10_000;

export const UNREADABLE_KEY_MESSAGE =
  "This computer can’t read your authenticator key: it was encrypted for another Windows user or computer. Use a backup code, then set up two-step verification again in Settings → Security.";

export class AuthenticatorKeyError extends Error {}

export function isSealed(stored: string): boolean {
  return stored.startsWith(SEALED_PREFIX);
}

/**
 * The value to store for an authenticator key: sealed by the host when it
 * can seal and give the same key back, else the key itself.
 */
export async function sealKey(host: InjectedHost | null, key: string, c: Clock = clock()): Promise<string> {
  if (isSealed(key)) return key;
  const sealing = methods(host, ["SealSecret", "OpenSecret"]);
  if (!sealing) return key;
  try {
    const sealed = await withTimeLimit(sealing.SealSecret(key), CALL_LIMIT_MS, "sealing timed out", c);
    const back = await withTimeLimit(sealing.OpenSecret(sealed), CALL_LIMIT_MS, "opening timed out", c);
    return typeof sealed === "string" && sealed !== "" && back === key ? SEALED_PREFIX + sealed : key;
  } catch {
    return key;
  }
}

/** The authenticator key from its stored value; throws AuthenticatorKeyError when it cannot be read here. */
export async function openKey(host: InjectedHost | null, stored: string, c: Clock = clock()): Promise<string> {
  if (!isSealed(stored)) return stored;
  const opening = methods(host, ["OpenSecret"]);
  if (!opening) throw new AuthenticatorKeyError(UNREADABLE_KEY_MESSAGE);
  let key: unknown;
  try {
    key = await withTimeLimit(opening.OpenSecret(stored.slice(SEALED_PREFIX.length)), CALL_LIMIT_MS, "opening timed out", c);
  } catch {
    throw new AuthenticatorKeyError(UNREADABLE_KEY_MESSAGE);
  }
  if (typeof key !== "string" || key === "") throw new AuthenticatorKeyError(UNREADABLE_KEY_MESSAGE);
  return key;
}
