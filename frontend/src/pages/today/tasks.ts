// The workspace's open tasks, as the Today page lists and ticks them off.
// Stored tasks come from call mode, sequences or other versions, so each
// field is read defensively.

import type { Row, WorkspaceDoc } from "../../store/document.ts";

export interface OpenTask {
  id: string;
  title: string;
  dueAt: number | null;
  businessId: string;
  priority: "normal" | "high";
}

function openTask(row: Row): OpenTask | null {
  if (row.done === true || typeof row.title !== "string" || row.title.trim() === "") return null;
  return {
    id: row.id,
    title: row.title,
    dueAt: typeof row.dueAt === "number" && Number.isFinite(row.dueAt) ? row.dueAt : null,
    businessId: typeof row.businessId === "string" ? row.businessId : "",
    priority: row.priority === "high" ? "high" : "normal",
  };
}

/** Open tasks, soonest due first (those without a date last), high priority first on the same time. */
export function openTasks(doc: WorkspaceDoc): OpenTask[] {
  const out = doc.tasks.map(openTask).filter((x): x is OpenTask => x !== null);
  const due = (x: OpenTask) => x.dueAt ?? Number.POSITIVE_INFINITY;
  return out.sort((a, b) => due(a) - due(b) || (a.priority === b.priority ? 0 : a.priority === "high" ? -1 : 1));
}

/** Ticks a task done or open again; the same document when nothing changes. */
export function setTaskDone(doc: WorkspaceDoc, id: string, done: boolean, now: number): WorkspaceDoc {
  const index = doc.tasks.findIndex((x) => x.id === id);
  if (index < 0 || (doc.tasks[index]!.done === true) === done) return doc;
  const { doneAt: _dropped, ...rest } = doc.tasks[index]!;
  const task = done ? { ...rest, done, doneAt: now } : { ...rest, done };
  return { ...doc, tasks: doc.tasks.map((x, i) => (i === index ? task : x)) };
}
