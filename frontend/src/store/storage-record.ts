import { isDefinition, type Definition } from "./local-keys.ts";

export const RECORD_ID = "_storage";

export interface StorageRecord {
  v: 1;
  migrated: Record<string, { at: number; chars: number; how: "copied" | "kept" }>;
  mismatch: Record<string, number>;
  custom: Definition[];
}

export function newRecord(): StorageRecord {
  return { v: 1, migrated: {}, mismatch: {}, custom: [] };
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** The record in a stored text, or null when the text is not a usable record. */
export function parseRecord(text: string): StorageRecord | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(value) || value.v !== 1) return null;
  const { migrated, mismatch, custom } = value;
  if (!isPlainObject(migrated) || !isPlainObject(mismatch) || !Array.isArray(custom)) return null;
  for (const entry of Object.values(migrated)) {
    if (!isPlainObject(entry) || typeof entry.at !== "number" || (entry.how !== "copied" && entry.how !== "kept")) return null;
  }
  for (const at of Object.values(mismatch)) if (typeof at !== "number") return null;
  if (!custom.every(isDefinition)) return null;
  return value as unknown as StorageRecord;
}
