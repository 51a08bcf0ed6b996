// The audit grade of a business in a list row: its letter in its colour, or
// a dash. Read without subscribing, so rows do not render again on every
// change of the workspace; the list renders a row again when it changes.

import { t } from "../../i18n/i18n.ts";
import { app } from "../../shell/app-context.ts";
import { LETTER_COLOURS } from "../document/colours.ts";
import type { Diagnosis } from "../types.ts";

export function gradeOf(diagnoses: unknown, id: string): Pick<Diagnosis, "grade" | "score"> | null {
  if (typeof diagnoses !== "object" || diagnoses === null || !Object.hasOwn(diagnoses, id)) return null;
  const d = (diagnoses as Record<string, unknown>)[id] as Diagnosis | null;
  return d && typeof d === "object" ? { grade: d.grade ?? null, score: d.score ?? null } : null;
}

export function GradeCell({ id }: { id: string }) {
  const g = gradeOf(app().store.current.peek().doc.diagnoses, id);
  if (!g?.grade) return <span class="muted">—</span>;
  return (
    <span class="grade-chip" style={{ color: LETTER_COLOURS[g.grade] }} title={t("Website audit: {0}/100", g.score ?? 0)}>
      {g.grade}
    </span>
  );
}
