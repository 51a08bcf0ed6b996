import { base32Decode, base32Encode, randomBytes } from "./crypto.ts";

export const STEP_SECONDS = 30;

export function newAuthenticatorKey(): string {
  return base32Encode(randomBytes(20));
}

export function timeStep(nowMs: number): number {
  return Math.floor(nowMs / 1000 / STEP_SECONDS);
}

/** The code of one time step (RFC 6238 over HMAC-SHA-1; RFC 4226 truncation). */
export async function codeAt(key: Uint8Array, step: number, digits = 6): Promise<string> {
  const counter = new Uint8Array(8);
  let rest = step;
  for (let i = 7; i >= 0; i--) {
    counter[i] = rest % 256;
    rest = Math.floor(rest / 256);
  }
  const hmacKey = await crypto.subtle.importKey("raw", key as BufferSource, { name: "HMAC", hash: "SHA-1" }, false, ["sign"]);
  const mac = new Uint8Array(await crypto.subtle.sign("HMAC", hmacKey, counter));
  const offset = mac[19]! & 0xf;
  const value = ((mac[offset]! & 0x7f) << 24) | (mac[offset + 1]! << 16) | (mac[offset + 2]! << 8) | mac[offset + 3]!;
  return String(value % 10 ** digits).padStart(digits, "0");
}

/** The step among now−1, now and now+1 whose code is `code`, or null. Throws when the key is not base32. */
export async function matchingStep(keyText: string, code: string, nowMs: number): Promise<number | null> {
  const key = base32Decode(keyText);
  const now = timeStep(nowMs);
  for (const step of [now - 1, now, now + 1]) {
    if ((await codeAt(key, step)) === code) return step;
  }
  return null;
}

/** The address an authenticator app reads from the QR code. */
export function setupUri(email: string, key: string): string {
  const label = encodeURIComponent(`Brindlemoor:${email}`).replace(/%3A/gi, ":");
  return `otpauth://totp/${label}?secret=${key}&issuer=${encodeURIComponent("Brindlemoor")}`;
}

/** The key as shown for typing by hand: groups of four. */
export function groupedKey(key: string): string {
  return key.replace(/(.{4})(?=.)/g, "$1 ");
}
