import { useLayoutEffect, useMemo, useState } from "preact/hooks";
import { formatDate, t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { callBrief } from "../../calls/brief.ts";
import { openNow, sampleZone } from "../../calls/hours.ts";
import { OUTCOMES, recordOutcome, undoOutcome, type Outcome } from "../../calls/outcomes.ts";
import { callQueue, callsOf, nextLead } from "../../calls/queue.ts";
import { pipelineEnv } from "../../pipeline/operations.ts";
import { latestRealSend } from "../../proposals/sent-mail.ts";
import { businessById, marketById, type BusinessRecord } from "../../scan/records.ts";
import { agencyName, currencyOf } from "../../store/branding.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { app, toast } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import type { PageProps } from "../../shell/page-props.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import "../../ui/work-pages.css";
import { OutcomePanel, type OutcomeChoice } from "./OutcomePanel.tsx";
import { BriefView, CallHeader, PastCalls } from "./parts.tsx";
import { outcomeToast } from "./said.ts";
import "./call.css";

/** Keys typed into a field belong to the field. */
function typing(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement);
}

function CallWorkspace({ doc, b, onNext }: { doc: WorkspaceDoc; b: BusinessRecord; onNext: () => void }) {
  const { store } = app();
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const definition = store.definitions.value.find((d) => d.def.id === store.current.value.id);
  const now = clock().now();
  const brief = useMemo(
    () => callBrief(doc, b, { now, agency: agencyName(definition), currency: currencyOf(definition), lastSentAt: latestRealSend(b.id)?.at ?? null }),
    [b, doc.offers, doc.scoring, doc.members, doc.mail, definition],
  );
  const calls = callsOf(doc, b.id);
  const market = typeof b.marketId === "string" ? marketById(doc, b.marketId) : undefined;
  const open = openNow(b.hours, now, sampleZone(b, market?.region));

  // Before the first paint: keys pressed the moment a business shows must already work.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || typing(e.target) || e.defaultPrevented) return;
      if (/^[1-7]$/.test(e.key)) {
        e.preventDefault();
        setOutcome(OUTCOMES[Number(e.key) - 1]!);
      } else if (e.key === "n" || e.key === "N") {
        e.preventDefault();
        onNext();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onNext]);

  const save = (choice: OutcomeChoice) => {
    let saved: ReturnType<typeof recordOutcome> = null;
    store.change((d) => {
      saved = recordOutcome(d, { businessId: b.id, ...choice }, pipelineEnv(d, clock().now()));
      return saved ? saved.doc : d;
    });
    const done = saved as ReturnType<typeof recordOutcome>;
    if (!done) return;
    setOutcome(null);
    const said = outcomeToast(b.name, done.result);
    toast(said.text, { ...(said.description ? { description: said.description } : {}), undo: () => store.change((d) => undoOutcome(d, done.undo)) });
  };

  return (
    <div class="call-main">
      <CallHeader b={b} open={open} contact={brief.contact} lastCall={calls[0]} />
      <div class="call-columns">
        <BriefView brief={brief} business={b} />
        <div class="call-side">
          <OutcomePanel key={b.id} outcome={outcome} onOutcome={setOutcome} onSave={save} />
          <PastCalls calls={calls} />
        </div>
      </div>
    </div>
  );
}

function Queue({ doc, ids, current }: { doc: WorkspaceDoc; ids: readonly string[]; current: string | null }) {
  return (
    <nav class="call-queue" aria-label={t("Leads to call")}>
      <h2>{t("Leads to call")}</h2>
      <ol>
        {ids.slice(0, 200).map((id) => {
          const b = businessById(doc, id)!;
          const nextAt = (b.lead as { nextAt?: unknown } | null)?.nextAt;
          const overdue = typeof nextAt === "number" && nextAt < clock().now();
          return (
            <li key={id} class={id === current ? "current" : ""}>
              <a href={`#/call?business=${encodeURIComponent(id)}`} aria-current={id === current ? "true" : undefined}>
                <span class="call-queue-name">{b.name}</span>
                {typeof nextAt === "number" && <span class={`muted small${overdue ? " overdue" : ""}`}>{t("due {0}", formatDate(nextAt))}</span>}
              </a>
            </li>
          );
        })}
      </ol>
    </nav>
  );
}

export default function CallModePage({ query }: PageProps) {
  const { store } = app();
  const doc = store.current.value.doc;
  const asked = new URLSearchParams(query).get("business");
  const queue = useMemo(() => callQueue(doc), [doc.businesses, doc.scoring]);
  const ids = useMemo(() => queue.map((c) => c.business.id), [queue]);
  const [seen, setSeen] = useState<ReadonlySet<string>>(new Set());
  const currentId = asked ?? ids[0] ?? null;
  const current = currentId ? businessById(doc, currentId) : undefined;

  useLayoutEffect(() => {
    if (currentId && !seen.has(currentId)) setSeen(new Set([...seen, currentId]));
  }, [currentId]);

  const goNext = () => {
    const next = nextLead(queue, currentId, seen);
    if (next) navigate(`/call?business=${encodeURIComponent(next)}`);
    else toast(t("No other lead to call."));
  };

  return (
    <section class="page call-page">
      <PageHeader purpose={t("Call your leads one after another, with notes.")}>
        <button type="button" class="button" onClick={goNext} disabled={ids.length === 0 || (ids.length === 1 && ids[0] === currentId)}>
          {t("Next lead")} <kbd>N</kbd>
        </button>
      </PageHeader>
      {current ? (
        <div class="call-layout">
          {ids.length > 0 && <Queue doc={doc} ids={ids} current={currentId} />}
          <CallWorkspace doc={doc} b={current} onNext={goNext} />
        </div>
      ) : (
        <div class="empty-state" role="status">
          <p>{asked ? t("This business isn’t in this workspace.") : t("No leads to call.")}</p>
          <a class="button" href="#/pipeline">{t("Open the pipeline")}</a>
        </div>
      )}
    </section>
  );
}
