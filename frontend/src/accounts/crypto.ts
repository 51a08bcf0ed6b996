// The byte-level pieces of local accounts: random bytes, hex and base32,
// PBKDF2 and the constant-time comparison. Everything goes through Web Crypto.

export const NO_RANDOM_MESSAGE = "Secure random numbers are not available on this device.";
export const BAD_KEY_MESSAGE = "Invalid key — use letters A–Z and digits 2–7.";

/** A failure whose message is one of the interface's texts, shown to the user as it is (translated). */
export class AccountError extends Error {}

export function randomBytes(n: number): Uint8Array {
  const c = globalThis.crypto;
  if (!c || typeof c.getRandomValues !== "function") throw new AccountError(NO_RANDOM_MESSAGE);
  const out = new Uint8Array(n);
  try {
    c.getRandomValues(out);
  } catch {
    throw new AccountError(NO_RANDOM_MESSAGE);
  }
  return out;
}

export function toHex(bytes: Uint8Array): string {
  let out = "";
  for (const b of bytes) out += b.toString(16).padStart(2, "0");
  return out;
}

export function isHex(text: unknown): text is string {
  return typeof text === "string" && text.length > 0 && text.length % 2 === 0 && /^[0-9a-fA-F]+$/.test(text);
}

export function fromHex(text: string): Uint8Array {
  const out = new Uint8Array(text.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(text.slice(i * 2, i * 2 + 2), 16);
  return out;
}

export const utf8 = (text: string): Uint8Array => new TextEncoder().encode(text);

const BASE32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

export function base32Encode(bytes: Uint8Array): string {
  let out = "";
  let bits = 0;
  let value = 0;
  for (const b of bytes) {
    value = (value << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out += BASE32[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += BASE32[(value << (5 - bits)) & 31];
  return out;
}

/** Decodes base32 (any case, spaces and padding ignored); throws the key message otherwise. */
export function base32Decode(text: string): Uint8Array {
  const clean = text.replace(/[\s=]/g, "").toUpperCase();
  if (clean === "") throw new AccountError(BAD_KEY_MESSAGE);
  const out: number[] = [];
  let bits = 0;
  let value = 0;
  for (const ch of clean) {
    const v = BASE32.indexOf(ch);
    if (v < 0) throw new AccountError(BAD_KEY_MESSAGE);
    value = ((value << 5) | v) & 0xffff;
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 255);
      bits -= 8;
    }
  }
  return Uint8Array.from(out);
}

/** Compares two texts in time that depends only on their lengths, never on where they differ. */
export function constantTimeEqual(a: string, b: string): boolean {
  const n = Math.max(a.length, b.length);
  let diff = a.length ^ b.length;
  for (let i = 0; i < n; i++) diff |= (a.charCodeAt(i) | 0) ^ (b.charCodeAt(i) | 0);
  return diff === 0;
}

export interface Pbkdf2Job {
  hash: "SHA-1" | "SHA-256";
  password: Uint8Array;
  salt: Uint8Array;
  iterations: number;
  bytes: number;
}

/** PBKDF2 on this thread (Web Crypto does the work asynchronously). Hex result. */
export async function pbkdf2Here(job: Pbkdf2Job): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) throw new AccountError(NO_RANDOM_MESSAGE);
  const key = await subtle.importKey("raw", job.password as BufferSource, "PBKDF2", false, ["deriveBits"]);
  const bits = await subtle.deriveBits(
    { name: "PBKDF2", hash: job.hash, salt: job.salt as BufferSource, iterations: job.iterations },
    key,
    job.bytes * 8,
  );
  return toHex(new Uint8Array(bits));
}
