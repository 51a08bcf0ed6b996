import type { ComponentChildren } from "preact";
import { t } from "../i18n/i18n.ts";
import { app } from "../shell/app-context.ts";
import { currentMatch } from "../shell/current-route.ts";

export function EmptyState({ text }: { text: string }) {
  return (
    <div class="empty-state" role="status">
      <p>{text}</p>
    </div>
  );
}

export function PageHeader({ purpose, children }: { purpose: string; children?: ComponentChildren }) {
  return (
    <header class="page-header">
      <div>
        <h1>{t(currentMatch.value.route.title)}</h1>
        <p class="purpose">{purpose}</p>
      </div>
      {children && <div class="page-actions">{children}</div>}
    </header>
  );
}

function rowLabel(row: unknown): string {
  if (typeof row !== "object" || row === null) return "";
  const r = row as Record<string, unknown>;
  for (const key of ["name", "title", "subject", "label", "text"]) {
    if (typeof r[key] === "string" && r[key]) return r[key] as string;
  }
  return typeof r.id === "string" ? r.id : "";
}

/** A read-only list of a workspace table, by each row's name. */
export function RowList({ rows }: { rows: readonly unknown[] }) {
  return (
    <ul class="row-list">
      {rows.slice(0, 200).map((row, i) => (
        <li key={i}>{rowLabel(row)}</li>
      ))}
    </ul>
  );
}

export interface SimplePageProps {
  purpose: string;
  /** A workspace table shown read-only when it has rows (a workspace made by another version may hold some). */
  table?: string;
  children?: ComponentChildren;
}

/** Says that this part isn't built yet, and lists the rows of `table` another version may have left. */
export function ComingLater({ table }: { table?: string }) {
  const doc = app().store.current.value.doc as unknown as Record<string, unknown>;
  const rows = table && Array.isArray(doc[table]) ? (doc[table] as unknown[]) : [];
  return (
    <>
      <p class="notice coming-later" role="status">
        {t("This part of Brindlemoor isn’t ready yet: it comes in a later version.")}
      </p>
      {rows.length > 0 && <RowList rows={rows} />}
    </>
  );
}

/**
 * A page whose feature this version does not have yet: it says so in one
 * sentence and offers nothing to create.
 */
export function SimplePage({ purpose, table, children }: SimplePageProps) {
  return (
    <section class="page">
      <PageHeader purpose={purpose} />
      <ComingLater table={table} />
      {children}
    </section>
  );
}
