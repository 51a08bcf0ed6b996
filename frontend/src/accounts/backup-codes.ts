import { constantTimeEqual, randomBytes, toHex, utf8 } from "./crypto.ts";
import { pbkdf2 } from "./pbkdf2.ts";

const ALPHABET = "abcdefghjkmnpqrstuvwxyz23456789";
export const BACKUP_CODE_COUNT = 10;
export const BACKUP_FILE_NAME = "brindlemoor-backup-codes.txt";

export interface StoredBackupCode {
  hash: string;
  used: boolean;
}

export function newBackupCodes(): string[] {
  const codes = new Set<string>();
  while (codes.size < BACKUP_CODE_COUNT) {
    const bytes = randomBytes(8);
    let code = "";
    for (const b of bytes) code += ALPHABET[b % ALPHABET.length];
    codes.add(`${code.slice(0, 4)}-${code.slice(4)}`);
  }
  return [...codes];
}

export function normaliseBackupCode(input: string): string {
  const plain = input.toLowerCase().replace(/[^a-z0-9]/g, "");
  return plain.length === 8 ? `${plain.slice(0, 4)}-${plain.slice(4)}` : plain;
}

/** The stored hash of a normalised code; the salt is used as its hex text, not its bytes. */
export function hashBackupCode(normalised: string, backupSalt: string): Promise<string> {
  return pbkdf2({ hash: "SHA-1", password: utf8(normalised), salt: utf8(backupSalt), iterations: 10_000, bytes: 20 });
}

export async function backupSet(codes: readonly string[]): Promise<{ backupSalt: string; backupCodes: StoredBackupCode[] }> {
  const backupSalt = toHex(randomBytes(16));
  const backupCodes = await Promise.all(codes.map(async (c) => ({ hash: await hashBackupCode(normaliseBackupCode(c), backupSalt), used: false })));
  return { backupSalt, backupCodes };
}

/** The index of the unused stored code that `input` is, or -1. */
export async function findBackupCode(input: string, backupSalt: string, stored: readonly StoredBackupCode[]): Promise<number> {
  const normalised = normaliseBackupCode(input);
  if (normalised.length !== 9) return -1;
  const hash = await hashBackupCode(normalised, backupSalt);
  let found = -1;
  stored.forEach((code, i) => {
    if (!code.used && typeof code.hash === "string" && constantTimeEqual(code.hash, hash) && found < 0) found = i;
  });
  return found;
}

export function backupFileText(heading: string, codes: readonly string[]): string {
  return [heading, "", ...codes, ""].join("\n");
}
