import type { Account } from "./records.ts";

export const REMEMBER_LIMIT_MS = 2_592_000_000;
export const LOCK_CHOICES_MIN = [0, 5, 15, 30, 60] as const;

/** The signed-in state as stored. It holds nothing that could prove a password. */
export interface Session {
  email: string;
  name: string;
  remember: boolean;
  at: number;
  lastActive: number;
  locked: boolean;
  lockReason?: "idle" | "manual";
}

/** Idle minutes before the lock: the account's choice, else 15 with a password and 0 without. */
export function idleLimitMin(account: Account | null): number {
  if (!account) return 0;
  const chosen = account.lockAfterMin;
  if (typeof chosen === "number" && Number.isFinite(chosen) && chosen >= 0) return chosen;
  return account.password ? 15 : 0;
}

/** A name for the session when none is stored: the account's, else made from the e-mail. */
export function displayName(email: string, account: Account | null): string {
  if (account?.name) return account.name;
  const words = (email.split("@")[0] ?? "").split(/[._-]+/).filter(Boolean);
  const made = words.map((w) => w[0]!.toUpperCase() + w.slice(1)).join(" ");
  return made || "Brindlemoor User";
}

export const isIdle = (limitMin: number, lastActivity: number, now: number) => limitMin > 0 && now - lastActivity >= limitMin * 60_000;

export const rememberedTooLong = (s: Session, now: number) => s.remember && now - s.at > REMEMBER_LIMIT_MS;

export type Loaded = { session: Session | null; drop: boolean };

/**
 * Reads a stored session text at start. `drop` says the stored text must be
 * deleted (unparsable, no e-mail, unknown account or too old).
 */
export function parseStoredSession(text: string | null, accountOf: (email: string) => Account | null, now: number): Loaded {
  if (text === null) return { session: null, drop: false };
  let raw: Record<string, unknown>;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return { session: null, drop: true };
    raw = value as Record<string, unknown>;
  } catch {
    return { session: null, drop: true };
  }
  if (typeof raw.email !== "string" || raw.email.trim() === "") return { session: null, drop: true };
  const account = accountOf(raw.email);
  if (!account) return { session: null, drop: true };
  const at = typeof raw.at === "number" ? raw.at : 0;
  const session: Session = {
    email: raw.email,
    name: typeof raw.name === "string" && raw.name ? raw.name : displayName(raw.email, account),
    remember: raw.remember !== false,
    at,
    lastActive: typeof raw.lastActive === "number" ? raw.lastActive : at,
    locked: raw.locked === true,
    ...(raw.lockReason === "idle" || raw.lockReason === "manual" ? { lockReason: raw.lockReason } : {}),
  };
  if (rememberedTooLong(session, now)) return { session: null, drop: true };
  if (!session.locked && isIdle(idleLimitMin(account), session.lastActive, now)) {
    session.locked = true;
    session.lockReason = "idle";
  }
  return { session, drop: false };
}
