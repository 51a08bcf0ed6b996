// The user's own Google PageSpeed key. It stays under its browser-storage
// name, but where the desktop host can seal secrets the stored text is the
// sealed one; a key found there in the clear (from an older version, or
// saved before the host could seal) is sealed the first time it is used.
// Without the host the browser version keeps it as it is.

import type { InjectedHost } from "../../bridge/contract.ts";
import { methods } from "../../bridge/host.ts";
import type { Clock } from "../../lib/clock.ts";
import { isSealed, openKey, sealKey } from "../../store/seal.ts";
import { isPagespeedKey } from "../checks/pagespeed-params.ts";

export const PAGESPEED_KEY_NAME = "brindlemoor:tools:pagespeed-key";

export interface KeyEnv {
  host: InjectedHost | null;
  storage: Storage | null;
  clock: Clock;
}

function stored(storage: Storage | null): string | null {
  try {
    return storage?.getItem(PAGESPEED_KEY_NAME) ?? null;
  } catch {
    return null;
  }
}

function put(storage: Storage | null, value: string | null): boolean {
  try {
    if (!storage) return false;
    if (value === null) storage.removeItem(PAGESPEED_KEY_NAME);
    else storage.setItem(PAGESPEED_KEY_NAME, value);
    return true;
  } catch {
    return false;
  }
}

/** The key to send, or null when none is stored or it cannot be opened here. */
export async function readPagespeedKey(env: KeyEnv): Promise<string | null> {
  const text = stored(env.storage);
  if (!text) return null;
  if (isSealed(text)) {
    try {
      const key = await openKey(env.host, text, env.clock);
      return isPagespeedKey(key) ? key : null;
    } catch {
      return null;
    }
  }
  if (!isPagespeedKey(text)) return null;
  if (methods(env.host, ["SealSecret", "OpenSecret"])) {
    const sealed = await sealKey(env.host, text, env.clock);
    if (sealed !== text) put(env.storage, sealed);
  }
  return text;
}

export type SaveOutcome = "saved" | "removed" | "invalid" | "failed";

/** Saves a typed key (sealed when the host can); an empty one removes it. */
export async function savePagespeedKey(env: KeyEnv, typed: string): Promise<SaveOutcome> {
  const key = typed.trim();
  if (key === "") return put(env.storage, null) ? "removed" : "failed";
  if (!isPagespeedKey(key)) return "invalid";
  const value = await sealKey(env.host, key, env.clock);
  return put(env.storage, value) ? "saved" : "failed";
}

/** Whether a key is stored at all (it may still fail to open on this computer). */
export function hasPagespeedKey(storage: Storage | null): boolean {
  return !!stored(storage);
}
