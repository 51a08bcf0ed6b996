import { constantTimeEqual, fromHex, isHex, randomBytes, toHex, utf8 } from "./crypto.ts";
import { pbkdf2 } from "./pbkdf2.ts";

export const PASSWORD_ITERATIONS = 600_000;
const LEGACY_ITERATIONS = 4_000;
const MAX_ITERATIONS = 10_000_000;

export interface PasswordRecord {
  v: 2;
  alg: "PBKDF2-SHA-256";
  iter: number;
  salt: string;
  hash: string;
}

/** The form written before the current one: SHA-1 with the salt's text as salt. */
export interface LegacyPasswordRecord {
  salt: string;
  hash: string;
}

export async function hashPassword(password: string, iterations = PASSWORD_ITERATIONS): Promise<PasswordRecord> {
  const salt = toHex(randomBytes(16));
  const hash = await pbkdf2({ hash: "SHA-256", password: utf8(password), salt: fromHex(salt), iterations, bytes: 32 });
  return { v: 2, alg: "PBKDF2-SHA-256", iter: iterations, salt, hash };
}

export function isLegacy(record: unknown): boolean {
  return typeof record === "object" && record !== null && !("v" in record);
}

/**
 * Whether the password matches the stored record. A record that is neither
 * well-formed form never matches, so a damaged or edited record cannot be
 * made to accept anything.
 */
export async function verifyPassword(password: string, record: unknown): Promise<boolean> {
  if (typeof record !== "object" || record === null) return false;
  const r = record as Record<string, unknown>;
  if (typeof r.hash !== "string" || typeof r.salt !== "string") return false;
  let computed: string;
  if (!("v" in r)) {
    if (r.salt === "") return false;
    computed = await pbkdf2({ hash: "SHA-1", password: utf8(password), salt: utf8(r.salt), iterations: LEGACY_ITERATIONS, bytes: 20 });
  } else {
    const iter = r.iter;
    if (r.v !== 2 || !Number.isInteger(iter) || (iter as number) < 1 || (iter as number) > MAX_ITERATIONS || !isHex(r.salt)) return false;
    computed = await pbkdf2({ hash: "SHA-256", password: utf8(password), salt: fromHex(r.salt), iterations: iter as number, bytes: 32 });
  }
  return constantTimeEqual(computed, r.hash.toLowerCase());
}
