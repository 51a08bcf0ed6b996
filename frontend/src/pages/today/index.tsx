import { formatDate, t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { businessById } from "../../scan/records.ts";
import { app, toast } from "../../shell/app-context.ts";
import { EmptyState, PageHeader } from "../../ui/SimplePage.tsx";
import { openTasks, setTaskDone } from "./tasks.ts";
import "./today.css";

export default function TodayPage() {
  const { store } = app();
  const doc = store.current.value.doc;
  const tasks = openTasks(doc);
  const now = clock().now();
  const tick = (id: string, title: string) => {
    store.change((d) => setTaskDone(d, id, true, clock().now()));
    toast(t("Done: {0}", title), { undo: () => store.change((d) => setTaskDone(d, id, false, clock().now())) });
  };
  return (
    <section class="page today-page">
      <PageHeader purpose={t("What to do today: tasks, follow-ups and recent activity.")} />
      <h2>{t("Open tasks")}</h2>
      {tasks.length === 0 ? (
        <EmptyState text={t("Nothing planned for today.")} />
      ) : (
        <ul class="task-list">
          {tasks.map((x) => {
            const b = x.businessId ? businessById(doc, x.businessId) : undefined;
            const overdue = x.dueAt !== null && x.dueAt < now;
            return (
              <li key={x.id} data-task={x.id} class={`task priority-${x.priority}`}>
                <input type="checkbox" name={`done-${x.id}`} aria-label={t("Mark “{0}” done", x.title)} onChange={() => tick(x.id, x.title)} />
                <span class="task-title">{x.title}</span>
                {b && <a class="task-business" href={`#/call?business=${encodeURIComponent(b.id)}`}>{b.name}</a>}
                <span class={`task-due${overdue ? " overdue" : ""}`}>{x.dueAt !== null ? t("due {0}", formatDate(x.dueAt, true)) : t("No due date")}</span>
                {x.priority === "high" && <span class="badge task-priority">{t("High priority")}</span>}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
