import { memo } from "preact/compat";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { formatDate, formatNumber, t, tn } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { money } from "../../lib/money.ts";
import { boardOf, type Card } from "../../pipeline/board.ts";
import { leadOf } from "../../pipeline/lead.ts";
import { moveLead, pipelineEnv, reverseOf } from "../../pipeline/operations.ts";
import { isClosed, STAGES, stageLabel, type Stage } from "../../pipeline/stages.ts";
import { categoryById } from "../../scan/records.ts";
import { currencyOf } from "../../store/branding.ts";
import { app, toast } from "../../shell/app-context.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import { VirtualList } from "../../ui/VirtualList.tsx";
import "../../ui/work-pages.css";
import "../businesses/businesses.css";
import { BusinessDrawer } from "../businesses/drawer.tsx";
import { NewProposalButton } from "../proposals/NewProposal.tsx";
import { ScorePill } from "../businesses/parts.tsx";
import type { ListEntry } from "../businesses/model.ts";
import { categoryLabel, entryOf } from "../businesses/ranking.ts";
import "./pipeline.css";

const CARD_HEIGHT = 132;
const DAY_MS = 24 * 60 * 60 * 1000;
/** How far the pointer goes before a press on a card becomes a drag. */
const DRAG_THRESHOLD_PX = 4;
/** How near an edge a dragged card makes the column or board scroll, and by how much per pointer move. */
const EDGE_PX = 40;
const EDGE_STEP_PX = 24;

/** Lower-cased and without accents, so "cafe" finds "Café". */
function fold(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

/** Where keyboard focus sits on the board: a lead, in its column. */
interface Spot {
  id: string;
  stage: Stage;
}

/**
 * A card draws again only when what it shows changes: its lead, its score, its
 * focus, the currency or the day. Its handlers read the workspace as it is when
 * they run, so an older handler does the same as a newer one.
 */
const CardView = memo(CardBody, (a, b) =>
  a.card === b.card && a.entry === b.entry && a.focused === b.focused && a.currency === b.currency && Math.floor(a.now / 60_000) === Math.floor(b.now / 60_000));

function CardBody({ card, entry, now, currency, focused, onOpen, onMove, onFocus, onPointerDown }: {
  card: Card;
  entry: ListEntry | undefined;
  now: number;
  currency: string;
  focused: boolean;
  onOpen: () => void;
  onMove: (stage: Stage) => void;
  onFocus: () => void;
  onPointerDown: (e: PointerEvent) => void;
}) {
  const { business: b, lead } = card;
  const c = categoryById(String(b.category ?? ""));
  const days = Math.max(0, Math.floor((now - lead.movedAt) / DAY_MS));
  const overdue = lead.nextAt !== undefined && lead.nextAt < now;
  return (
    <div
      class={`lead-card${focused ? " focused" : ""}`}
      data-card={b.id}
      role="row"
      tabIndex={focused ? 0 : -1}
      aria-label={b.name}
      onClick={onOpen}
      onFocus={onFocus}
      onPointerDown={onPointerDown}
    >
      <div role="gridcell" class="lead-cell">
      <div class="lead-line">
        <span class="lead-name">{b.name}</span>
        <span class="lead-value">{money(lead.value, currency)}</span>
      </div>
      <div class="lead-line">
        <span class="cat" style={{ "--cat": c?.colour ?? "var(--muted)" }}>
          {c?.emoji ?? "•"} {categoryLabel(String(b.category ?? ""))}
        </span>
        {entry && (
          <span class="lead-score">
            {entry.scored && !entry.pending && <span class={`tier-dot tier-${entry.tier}`} aria-hidden="true" />}
            <ScorePill entry={entry} />
          </span>
        )}
      </div>
      {!isClosed(lead.stage) && lead.nextStep && (
        <div class={`lead-next${overdue ? " overdue" : ""}`}>
          <span class="lead-step" title={lead.nextStep}>{lead.nextStep}</span>
          {lead.nextAt !== undefined && <span class="lead-due">{t("due {0}", formatDate(lead.nextAt))}</span>}
        </div>
      )}
      <div class="lead-line lead-foot">
        <span class="muted lead-days">{tn(days, "{0} day in this stage", "{0} days in this stage")}</span>
        <NewProposalButton businessId={b.id} businessName={b.name} onCard />
        <a class="lead-call" href={`#/call?business=${encodeURIComponent(b.id)}`} tabIndex={-1} onClick={(e) => e.stopPropagation()} onPointerDown={(e) => e.stopPropagation()}>
          {t("Call")}
        </a>
        <select
          class="lead-move"
          aria-label={t("Move to…")}
          tabIndex={-1}
          value=""
          onClick={(e) => e.stopPropagation()}
          onPointerDown={(e) => e.stopPropagation()}
          onKeyDown={(e) => e.stopPropagation()}
          onChange={(e) => {
            const to = e.currentTarget.value as Stage;
            e.currentTarget.value = "";
            if (to) onMove(to);
          }}
        >
          <option value="" disabled>
            {t("Move to…")}
          </option>
          {STAGES.filter((s) => s !== lead.stage).map((s) => (
            <option key={s} value={s}>
              {stageLabel(s)}
            </option>
          ))}
        </select>
      </div>
      </div>
    </div>
  );
}

export default function PipelinePage() {
  const { store } = app();
  const doc = store.current.value.doc;
  const currency = currencyOf(store.definitions.value.find((d) => d.def.id === store.current.value.id));
  const [search, setSearch] = useState("");
  const [categories, setCategories] = useState<ReadonlySet<string>>(new Set());
  const [projectId, setProjectId] = useState("");
  const [overdueOnly, setOverdueOnly] = useState(false);
  const [openId, setOpenId] = useState<string | null>(null);
  const [spot, setSpot] = useState<Spot | null>(null);
  const [said, setSaid] = useState("");
  const boardRef = useRef<HTMLDivElement>(null);
  // The card to focus once it shows: kept outside render state, as an effect of an earlier render may run after a newer move.
  const focusPending = useRef<Spot | null>(null);

  const { columns, totals } = boardOf(doc);
  const now = clock().now();
  const words = fold(search).split(/\s+/).filter(Boolean);
  const passes = (c: Card): boolean => {
    if (categories.size > 0 && !categories.has(String(c.business.category ?? ""))) return false;
    if (projectId && c.lead.projectId !== projectId) return false;
    if (overdueOnly && !(c.lead.nextAt !== undefined && c.lead.nextAt < now && !isClosed(c.lead.stage))) return false;
    if (words.length === 0) return true;
    const name = fold(c.business.name);
    return words.every((w) => name.includes(w));
  };
  const filtered = words.length > 0 || categories.size > 0 || projectId !== "" || overdueOnly;
  const shown = useMemo(
    () => (filtered ? columns.map((col) => ({ ...col, cards: col.cards.filter(passes) })) : columns),
    [columns, search, categories, projectId, overdueOnly, filtered && overdueOnly ? now : 0],
  );
  // The choices offered are those the leads have: categories in name order, projects the leads belong to.
  const leadCategories = useMemo(() => {
    const present = new Set(columns.flatMap((col) => col.cards.map((c) => String(c.business.category ?? ""))));
    return [...present].sort((a, b) => categoryLabel(a).localeCompare(categoryLabel(b)));
  }, [columns]);
  const leadProjects = useMemo(() => {
    const ids = new Set(columns.flatMap((col) => col.cards.map((c) => c.lead.projectId ?? "")).filter(Boolean));
    return doc.projects.filter((p) => ids.has(String(p.id))).map((p) => ({ id: String(p.id), name: typeof p.name === "string" && p.name ? p.name : String(p.id) }));
  }, [columns, doc.projects]);
  // Columns go back to their top when the filters change, not when a card moves.
  const filterKey = `${search}|${[...categories].join(",")}|${projectId}|${overdueOnly}`;
  const clearFilters = () => {
    focusPending.current = null;
    setSearch("");
    setCategories(new Set());
    setProjectId("");
    setOverdueOnly(false);
  };
  const leadCount = columns.reduce((n, col) => n + col.cards.length, 0);
  const open = openId !== null && Object.prototype.hasOwnProperty.call(doc.businesses, openId) ? doc.businesses[openId]! : null;

  // The focused card may have left the view (a search): Tab then reaches the board at its first card.
  const placeOf = (s: Spot | null): { col: number; row: number } | null => {
    if (!s) return null;
    for (let col = 0; col < shown.length; col++) {
      const row = shown[col]!.cards.findIndex((c) => c.business.id === s.id);
      if (row >= 0) return { col, row };
    }
    return null;
  };
  const place = placeOf(spot);

  // A moved card is focused once it shows in its new column: the move reaches the page a moment after it is made.
  useEffect(() => {
    const want = focusPending.current;
    if (!want) return;
    const card = boardRef.current?.querySelector<HTMLElement>(`.pipeline-col[data-stage="${want.stage}"] [data-card="${CSS.escape(want.id)}"]`);
    if (!card) return;
    focusPending.current = null;
    card.focus();
  });

  const focusCard = (id: string, stage: Stage) => {
    focusPending.current = { id, stage };
    setSpot({ id, stage });
  };

  const move = (id: string, stage: Stage) => {
    const before = store.current.value.doc;
    const b = before.businesses[id];
    const lead = leadOf(b);
    const back = reverseOf(before, id);
    if (!b || !lead || !back || lead.stage === stage) return;
    store.change((d) => moveLead(d, { businessId: id, stage }, pipelineEnv(d, clock().now())));
    const text = t("{0} moved to {1}", b.name, stageLabel(stage));
    setSaid(text);
    focusCard(id, stage);
    toast(text, {
      undo: () => {
        // Without a time, so a take-back within moments removes the move instead of adding another.
        store.change((d) => moveLead(d, back, pipelineEnv(d, clock().now())));
        setSaid(t("{0} moved back to {1}", b.name, stageLabel(back.stage)));
        focusCard(id, back.stage);
      },
    });
  };

  const [dropStage, setDropStage] = useState<Stage | null>(null);
  // A click that ends a drag is not a click on the card.
  const dragEnded = useRef(false);
  const dragCleanup = useRef<(() => void) | null>(null);
  useEffect(() => () => dragCleanup.current?.(), []);

  const startDrag = (e: PointerEvent, id: string, from: Stage) => {
    if (e.button !== 0 || dragCleanup.current) return;
    const source = e.currentTarget as HTMLElement;
    const startX = e.clientX;
    const startY = e.clientY;
    let floating: HTMLElement | null = null;
    let over: Stage | null = null;
    const columnAt = (x: number): HTMLElement | null => {
      for (const col of boardRef.current?.querySelectorAll<HTMLElement>(".pipeline-col") ?? []) {
        const r = col.getBoundingClientRect();
        if (x >= r.left && x <= r.right) return col;
      }
      return null;
    };
    const finish = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", cancel);
      window.removeEventListener("keydown", onKey, true);
      floating?.remove();
      dragCleanup.current = null;
      setDropStage(null);
    };
    const cancel = () => finish();
    const onMove = (ev: PointerEvent) => {
      if (!floating) {
        if (Math.hypot(ev.clientX - startX, ev.clientY - startY) < DRAG_THRESHOLD_PX) return;
        const r = source.getBoundingClientRect();
        floating = source.cloneNode(true) as HTMLElement;
        floating.removeAttribute("data-card");
        floating.removeAttribute("tabindex");
        floating.setAttribute("aria-hidden", "true");
        floating.classList.add("lead-drag");
        floating.style.width = `${r.width}px`;
        floating.style.height = `${r.height}px`;
        document.body.appendChild(floating);
      }
      floating.style.transform = `translate(${ev.clientX - 20}px, ${ev.clientY - 16}px)`;
      const col = columnAt(ev.clientX);
      const stage = (col?.dataset.stage as Stage | undefined) ?? null;
      if (stage !== over) {
        over = stage;
        setDropStage(stage);
      }
      // Near an edge, the column (or the board sideways) scrolls to bring more into reach.
      const list = col?.querySelector<HTMLElement>(".col-list");
      if (list) {
        const r = list.getBoundingClientRect();
        if (ev.clientY < r.top + EDGE_PX) list.scrollTop -= EDGE_STEP_PX;
        else if (ev.clientY > r.bottom - EDGE_PX) list.scrollTop += EDGE_STEP_PX;
      }
      const boardEl = boardRef.current;
      if (boardEl) {
        const r = boardEl.getBoundingClientRect();
        if (ev.clientX < r.left + EDGE_PX) boardEl.scrollLeft -= EDGE_STEP_PX;
        else if (ev.clientX > r.right - EDGE_PX) boardEl.scrollLeft += EDGE_STEP_PX;
      }
    };
    const onUp = () => {
      const dragged = floating !== null;
      const to = over;
      finish();
      if (!dragged) return;
      dragEnded.current = true;
      setTimeout(() => (dragEnded.current = false), 0);
      if (to && to !== from) move(id, to);
    };
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key !== "Escape") return;
      ev.preventDefault();
      ev.stopPropagation();
      const dragged = floating !== null;
      finish();
      if (dragged) setSaid(t("Move cancelled"));
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", cancel);
    window.addEventListener("keydown", onKey, true);
    dragCleanup.current = finish;
  };

  const onBoardKey = (e: KeyboardEvent) => {
    // The card the key was pressed on, which focus may have reached a moment before the board knew.
    const el = e.target instanceof HTMLElement && e.target.matches("[data-card]") ? e.target : null;
    const stage = el?.closest<HTMLElement>("[data-stage]")?.dataset.stage as Stage | undefined;
    if (!el || !stage) return;
    const here = { id: el.dataset.card!, stage };
    const at = placeOf(here);
    if (!at) return;
    const { col, row } = at;
    const stageIndex = STAGES.indexOf(stage);
    if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      e.preventDefault();
      const to = STAGES[stageIndex + (e.key === "ArrowLeft" ? -1 : 1)];
      if (to) move(here.id, to);
      return;
    }
    if (!e.altKey && !e.ctrlKey && !e.metaKey && /^[1-6]$/.test(e.key)) {
      e.preventDefault();
      move(here.id, STAGES[Number(e.key) - 1]!);
      return;
    }
    if (e.key === "Enter") {
      e.preventDefault();
      setSpot(here);
      setOpenId(here.id);
      return;
    }
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      const cards = shown[col]!.cards;
      const next = cards[Math.max(0, Math.min(cards.length - 1, row + (e.key === "ArrowUp" ? -1 : 1)))];
      if (next) focusCard(next.business.id, next.lead.stage);
    } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      e.preventDefault();
      const step = e.key === "ArrowLeft" ? -1 : 1;
      for (let c = col + step; c >= 0 && c < shown.length; c += step) {
        const cards = shown[c]!.cards;
        if (cards.length === 0) continue;
        const next = cards[Math.min(row, cards.length - 1)]!;
        focusCard(next.business.id, next.lead.stage);
        break;
      }
    }
  };

  const closeDrawer = () => {
    const id = openId;
    setOpenId(null);
    const stage = id === null ? undefined : leadOf(store.current.value.doc.businesses[id])?.stage;
    if (id !== null && stage) focusCard(id, stage);
  };

  useEffect(() => {
    if (openId === null) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented && !(e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement || e.target instanceof HTMLSelectElement)) closeDrawer();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openId]);

  // Tab reaches the board at its first card when nothing there had focus yet.
  const entry = place ? null : shown.find((col) => col.cards.length > 0)?.cards[0] ?? null;

  return (
    <section class={`page pipeline-page${open ? " with-drawer" : ""}`}>
      <PageHeader purpose={t("Your leads, stage by stage.")} />
      {leadCount === 0 ? (
        <div class="empty-state" role="status">
          <p class="empty-title">{t("No leads yet.")}</p>
          <p>{t("Add a business from its panel on the Businesses page, or the high-opportunity businesses of a scan from the scan's page.")}</p>
          <a class="button" href="#/businesses">
            {t("Open Businesses")}
          </a>
        </div>
      ) : (
        <div class="pipeline-main">
          <div class="pipeline-pane">
            <div class="pipeline-top">
              <input
                type="search"
                class="search"
                name="search"
                placeholder={t("Search by name")}
                aria-label={t("Search leads")}
                value={search}
                onInput={(e) => {
                  focusPending.current = null;
                  setSearch(e.currentTarget.value);
                }}
              />
              <button type="button" class={`chip${overdueOnly ? " on" : ""}`} aria-pressed={overdueOnly} onClick={() => setOverdueOnly(!overdueOnly)}>
                {t("Next step overdue")}
              </button>
              {leadProjects.length > 0 && (
                <select name="project" aria-label={t("Project")} value={projectId} onChange={(e) => setProjectId(e.currentTarget.value)}>
                  <option value="">{t("All projects")}</option>
                  {leadProjects.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.name}
                    </option>
                  ))}
                </select>
              )}
              {filtered && (
                <button type="button" class="link" onClick={clearFilters}>
                  {t("Clear filters")}
                </button>
              )}
              <p class="pipeline-totals">
                <span class="total-open">{t("Open: {0}", money(totals.open, currency))}</span>
                <span class="total-won">{t("Won: {0}", money(totals.won, currency))}</span>
              </p>
            </div>
            {leadCategories.length > 1 && (
              <div class="pipeline-cats" role="group" aria-label={t("Category")}>
                {leadCategories.map((id) => {
                  const c = categoryById(id);
                  const on = categories.has(id);
                  return (
                    <button
                      type="button"
                      key={id}
                      class={`chip${on ? " on" : ""}`}
                      aria-pressed={on}
                      style={c?.colour ? { "--cat": c.colour } : undefined}
                      onClick={() => {
                        const next = new Set(categories);
                        if (on) next.delete(id);
                        else next.add(id);
                        setCategories(next);
                      }}
                    >
                      {`${c?.emoji ?? "•"} ${categoryLabel(id)}`}
                    </button>
                  );
                })}
              </div>
            )}
            <p class="visually-hidden" aria-live="polite" data-said="1">
              {said}
            </p>
            <div class="pipeline-board" ref={boardRef} onKeyDown={onBoardKey}>
              {shown.map((col, c) => {
                const sum = col.cards.reduce((n, card) => n + card.lead.value, 0);
                const focusedRow = place && place.col === c ? place.row : -1;
                return (
                  <div class={`pipeline-col stage-${col.stage}${dropStage === col.stage ? " drop-target" : ""}`} key={col.stage} data-stage={col.stage}>
                    <h2 class="col-head">
                      <span class="col-label">{stageLabel(col.stage)}</span>
                      <span class="col-count">{formatNumber(col.cards.length)}</span>
                      <span class="col-sum">{money(sum, currency)}</span>
                    </h2>
                    {col.cards.length === 0 ? (
                      <p class="col-empty muted">{filtered ? t("No lead here matches.") : t("No leads in this stage.")}</p>
                    ) : (
                      <VirtualList
                        class="col-list"
                        label={stageLabel(col.stage)}
                        count={col.cards.length}
                        rowHeight={CARD_HEIGHT}
                        overscan={3}
                        focusIndex={focusedRow}
                        resetKey={filterKey}
                        row={(i) => {
                          const card = col.cards[i]!;
                          const id = card.business.id;
                          const focused = spot?.id === id || (entry?.business.id === id);
                          return (
                            <CardView
                              card={card}
                              entry={entryOf(doc, card.business)}
                              now={now}
                              currency={currency}
                              focused={focused}
                              onOpen={() => {
                                if (dragEnded.current) return;
                                setSpot({ id, stage: card.lead.stage });
                                setOpenId(id);
                              }}
                              onMove={(to) => move(id, to)}
                              onFocus={() => spot?.id !== id && setSpot({ id, stage: card.lead.stage })}
                              onPointerDown={(e) => startDrag(e, id, card.lead.stage)}
                            />
                          );
                        }}
                      />
                    )}
                  </div>
                );
              })}
            </div>
          </div>
          {open && (
            <BusinessDrawer
              doc={doc}
              business={open}
              onClose={closeDrawer}
            />
          )}
        </div>
      )}
    </section>
  );
}
