// The account maps in browser storage. Reads tolerate damaged values (they
// count as empty); write failures are ignored, as the maps are a gate for
// this computer's user, not the place where the work is kept.

import type { StoredBackupCode } from "./backup-codes.ts";
import type { FailMap } from "./throttle.ts";
import { readJson, writeJson } from "../store/local-keys.ts";
import { FAILS_KEY } from "./throttle.ts";

export const ACCOUNTS_KEY = "brindlemoor:accounts";
export const TRUSTED_KEY = "brindlemoor:trusted";
export const SESSION_KEY = "brindlemoor:session";

export interface MfaRecord {
  secret: string;
  enabledAt: number;
  lastUsedAt: number | null;
  lastStep: number;
  backupSalt: string;
  backupCodes: StoredBackupCode[];
  backupCreatedAt: number;
}

export interface Account {
  email: string;
  name: string;
  createdAt: number;
  password: unknown;
  workspaceIds: string[];
  onboarded: boolean;
  profile: Record<string, unknown>;
  lockAfterMin?: number;
  mfa?: MfaRecord;
}

export type AccountMap = Record<string, Account>;

export const accountKey = (email: string) => email.trim().toLowerCase();

function readObject(storage: Storage | null, key: string): Record<string, unknown> {
  const value = readJson(storage, key);
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}


// Maps keyed by outside text are built without a prototype, so a key such as
// "__proto__" is an ordinary entry.
const bare = <T>() => Object.create(null) as Record<string, T>;

export function readAccounts(storage: Storage | null): AccountMap {
  const out = bare<Account>();
  for (const [key, value] of Object.entries(readObject(storage, ACCOUNTS_KEY))) {
    const r = value as Partial<Account> | null;
    if (!r || typeof r !== "object" || typeof r.email !== "string") continue;
    out[key] = {
      ...r,
      email: r.email,
      name: typeof r.name === "string" ? r.name : "",
      createdAt: typeof r.createdAt === "number" ? r.createdAt : 0,
      workspaceIds: Array.isArray(r.workspaceIds) ? r.workspaceIds.filter((x): x is string => typeof x === "string") : [],
      onboarded: r.onboarded === true,
      profile: typeof r.profile === "object" && r.profile !== null ? r.profile : {},
    } as Account;
  }
  return out;
}

export const writeAccounts = (storage: Storage | null, map: AccountMap) => writeJson(storage, ACCOUNTS_KEY, map);

export function readTrusted(storage: Storage | null): Record<string, number> {
  const out = bare<number>();
  for (const [k, v] of Object.entries(readObject(storage, TRUSTED_KEY))) if (typeof v === "number") out[k] = v;
  return out;
}

export const writeTrusted = (storage: Storage | null, map: Record<string, number>) => writeJson(storage, TRUSTED_KEY, map);

export function readFails(storage: Storage | null): FailMap {
  return Object.assign(bare(), readObject(storage, FAILS_KEY)) as FailMap;
}

export const writeFails = (storage: Storage | null, map: FailMap) => writeJson(storage, FAILS_KEY, map);
