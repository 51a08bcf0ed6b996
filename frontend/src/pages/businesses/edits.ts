// What the user changes on a business from the drawer: notes, tags and the
// star. Each is a pure step from one workspace version to the next, handed
// to the workspace's change function, so saving and merging with a running
// scan (which keeps notes, tags and star) work as for every other change.

import type { WorkspaceDoc } from "../../store/document.ts";
import { record, strings, text } from "./model.ts";

export const MAX_NOTE = 4000;
export const MAX_TAG = 40;
export const MAX_TAGS = 30;

export interface Note {
  id: string;
  at: number;
  text: string;
  authorId: string;
}

/** The notes of a business that can be shown: entries with text; plain strings from older data count too. */
export function notesOf(b: Record<string, unknown>): Note[] {
  const raw = Array.isArray(b.notes) ? (b.notes as unknown[]) : [];
  const out: Note[] = [];
  raw.forEach((n, i) => {
    if (typeof n === "string") {
      if (n.trim()) out.push({ id: `#${i}`, at: 0, text: n, authorId: "" });
      return;
    }
    const r = record(n);
    if (r && text(r.text).trim()) out.push({ id: text(r.id) || `#${i}`, at: typeof r.at === "number" ? r.at : 0, text: text(r.text), authorId: text(r.authorId) });
  });
  return out;
}

function withBusiness(doc: WorkspaceDoc, id: string, update: (b: WorkspaceDoc["businesses"][string]) => WorkspaceDoc["businesses"][string] | null): WorkspaceDoc {
  if (!Object.prototype.hasOwnProperty.call(doc.businesses, id)) return doc;
  const next = update(doc.businesses[id]!);
  if (next === null) return doc;
  return { ...doc, businesses: { ...doc.businesses, [id]: next } };
}

/** Tidies what the user typed for a note: trimmed, bounded. Empty gives "". */
export function cleanNote(value: string): string {
  return value.trim().slice(0, MAX_NOTE);
}

/** Tidies a tag: control characters dropped, white space collapsed, bounded. */
export function cleanTag(value: string): string {
  return value.replace(/[\u0000-\u001f\u007f-\u009f]/g, " ").replace(/\s+/g, " ").trim().slice(0, MAX_TAG);
}

export function addNote(doc: WorkspaceDoc, id: string, note: Note): WorkspaceDoc {
  const body = cleanNote(note.text);
  if (!body) return doc;
  return withBusiness(doc, id, (b) => ({
    ...b,
    notes: [{ ...note, text: body }, ...(Array.isArray(b.notes) ? (b.notes as unknown[]) : [])],
    lastActivityAt: note.at,
  }));
}

export function removeNote(doc: WorkspaceDoc, id: string, noteId: string): WorkspaceDoc {
  return withBusiness(doc, id, (b) => {
    const raw = Array.isArray(b.notes) ? (b.notes as unknown[]) : [];
    const kept = raw.filter((n, i) => {
      const r = record(n);
      return (r ? text(r.id) || `#${i}` : `#${i}`) !== noteId;
    });
    return kept.length === raw.length ? null : { ...b, notes: kept };
  });
}

/** Puts a removed note back where it was (its undo); nothing when a note of that id is there again. */
export function putBackNote(doc: WorkspaceDoc, id: string, note: unknown, index: number): WorkspaceDoc {
  const noteId = text(record(note)?.id);
  return withBusiness(doc, id, (b) => {
    const raw = Array.isArray(b.notes) ? (b.notes as unknown[]) : [];
    if (noteId && raw.some((n) => text(record(n)?.id) === noteId)) return null;
    const at = Math.max(0, Math.min(raw.length, Math.trunc(index)));
    return { ...b, notes: [...raw.slice(0, at), note, ...raw.slice(at)] };
  });
}

/** Adds a tag unless the business already has it (case-insensitively) or has the most tags allowed. */
export function addTag(doc: WorkspaceDoc, id: string, tag: string): WorkspaceDoc {
  const clean = cleanTag(tag);
  if (!clean) return doc;
  return withBusiness(doc, id, (b) => {
    const tags = strings(b.tags);
    if (tags.length >= MAX_TAGS || tags.some((x) => x.toLowerCase() === clean.toLowerCase())) return null;
    return { ...b, tags: [...tags, clean] };
  });
}

export function removeTag(doc: WorkspaceDoc, id: string, tag: string): WorkspaceDoc {
  return withBusiness(doc, id, (b) => {
    const tags = strings(b.tags);
    const kept = tags.filter((x) => x !== tag);
    return kept.length === tags.length ? null : { ...b, tags: kept };
  });
}

export function setStarred(doc: WorkspaceDoc, id: string, starred: boolean): WorkspaceDoc {
  return withBusiness(doc, id, (b) => (b.starred === starred ? null : { ...b, starred }));
}

/** Every tag used in the workspace, most used first: suggestions while typing one. */
export function tagsInUse(doc: WorkspaceDoc): string[] {
  const counts = new Map<string, number>();
  for (const b of Object.values(doc.businesses)) for (const tag of strings(b.tags)) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  return [...counts.entries()].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0])).map(([tag]) => tag);
}
