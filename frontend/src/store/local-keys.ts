// The interface's keys in browser local storage. Every read tolerates a
// damaged value (it counts as absent); every write may fail (full or blocked
// storage) and reports that instead of throwing.

import type { Json } from "../bridge/contract.ts";

export const KEYS = {
  current: "brindlemoor:workspace",
  definitions: "brindlemoor:workspaces",
  unsaved: "brindlemoor:storage:unsaved",
  archivePrefix: "brindlemoor:archive:",
} as const;

export interface Definition {
  def: { id: string; name: string; city?: string; branding?: Json; [key: string]: Json | undefined };
  owner?: { name?: string; email?: string; title?: string };
  createdAt?: number;
}

export type UnsavedMap = Record<string, { at: number; code: string }>;

/** A stored JSON value; null when absent, unreadable or not JSON. */
export function readJson(storage: Storage | null, key: string): unknown {
  try {
    const text = storage?.getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

/** Stores a value as JSON; false when storage refused it (full or blocked). */
export function writeJson(storage: Storage | null, key: string, value: unknown): boolean {
  if (!storage) return false;
  try {
    storage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

export function isDefinition(value: unknown): value is Definition {
  if (typeof value !== "object" || value === null) return false;
  const def = (value as { def?: unknown }).def;
  return (
    typeof def === "object" && def !== null &&
    typeof (def as { id?: unknown }).id === "string" && (def as { id: string }).id !== "" &&
    typeof (def as { name?: unknown }).name === "string"
  );
}

export function readDefinitions(storage: Storage | null): Definition[] {
  const value = readJson(storage, KEYS.definitions);
  return Array.isArray(value) ? value.filter(isDefinition) : [];
}

export function writeDefinitions(storage: Storage | null, defs: readonly Definition[]): boolean {
  return writeJson(storage, KEYS.definitions, defs);
}

export function readUnsaved(storage: Storage | null): UnsavedMap {
  const value = readJson(storage, KEYS.unsaved);
  const out: UnsavedMap = {};
  if (typeof value !== "object" || value === null || Array.isArray(value)) return out;
  for (const [id, entry] of Object.entries(value as Record<string, unknown>)) {
    const e = entry as { at?: unknown; code?: unknown } | null;
    if (e && typeof e.at === "number" && typeof e.code === "string") out[id] = { at: e.at, code: e.code };
  }
  return out;
}

export function writeUnsaved(storage: Storage | null, map: UnsavedMap): boolean {
  return writeJson(storage, KEYS.unsaved, map);
}

export function readCurrentId(storage: Storage | null): string | null {
  try {
    return storage?.getItem(KEYS.current) ?? null;
  } catch {
    return null;
  }
}

export function writeCurrentId(storage: Storage | null, id: string): void {
  try {
    storage?.setItem(KEYS.current, id);
  } catch {
    // Remembering the choice is a convenience; the workspace itself is saved elsewhere.
  }
}

export interface LocalArchive {
  key: string;
  id: string;
  tag: string;
  at: number;
}

/**
 * Keeps a local copy of an unusable document under
 * "brindlemoor:archive:<id>:<tag>", adding ":<ms>" when a different copy
 * already has that key. Throws when the copy cannot be kept.
 */
export function saveLocalArchive(storage: Storage, id: string, tag: string, text: string, now: number): string {
  const base = `${KEYS.archivePrefix}${id}:${tag}`;
  const existing = storage.getItem(base);
  if (existing === text) return base;
  const key = existing === null ? base : `${base}:${now}`;
  storage.setItem(key, text);
  return key;
}

export function localArchives(storage: Storage | null, id: string): LocalArchive[] {
  if (!storage) return [];
  const prefix = `${KEYS.archivePrefix}${id}:`;
  const out: LocalArchive[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (!key?.startsWith(prefix)) continue;
    const [tag = "", at = ""] = key.slice(prefix.length).split(":");
    out.push({ key, id, tag, at: Number(at) || 0 });
  }
  return out.sort((a, b) => b.at - a.at);
}

export function removeLocalKeys(storage: Storage | null, id: string, docKey: string): void {
  if (!storage) return;
  try {
    for (const a of localArchives(storage, id)) storage.removeItem(a.key);
    storage.removeItem(docKey);
  } catch {
    // Leftover local copies are harmless; the removal itself already happened.
  }
}
