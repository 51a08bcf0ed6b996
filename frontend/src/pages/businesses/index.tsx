import { signal } from "@preact/signals";
import { Component } from "preact";
import { useCallback, useEffect, useMemo, useRef } from "preact/hooks";
import { formatNumber, t, tn } from "../../i18n/i18n.ts";
import { addableIds } from "../../pipeline/operations.ts";
import { categoryById } from "../../scan/records.ts";
import { app } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import type { PageProps } from "../../shell/page-props.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { EmptyState, PageHeader } from "../../ui/SimplePage.tsx";
import { OsmAttribution } from "../../ui/OsmAttribution.tsx";
import { VirtualList } from "../../ui/VirtualList.tsx";
import "../../ui/work-pages.css";
import "./businesses.css";
import { addLeads } from "./add-leads.ts";
import { BusinessDrawer } from "./drawer.tsx";
import { BatchButton, batchOfList } from "../../audit/ui/BatchDialog.tsx";
import { GradeCell } from "../../audit/ui/GradeCell.tsx";
import {
  facetCounts, filterEntries, filterFromQuery, isFiltered, NO_FILTER, sortEntries, TIERS, WEBSITE_STATES,
  type Filter, type ListEntry, type SortKey, type Tier, type WebsiteState,
} from "./model.ts";
import { categoryLabel, rankingFinished, rankingOf, rankingProgress, rankingStatus, warmRanking } from "./ranking.ts";
import { ConfidenceDots, distanceText, ScorePill, tierText, WebsiteChip, websiteText } from "./parts.tsx";
import { NO_SELECTION, pick, pruneToShown, selectAllShown, selectedInOrder, type Selection } from "./selection.ts";

// Filters, order and scroll position outlive the page: opening a business
// changes the route, and coming back must find the list as it was left.
const filter = signal<Filter>(NO_FILTER);
const sortKey = signal<SortKey>("rank");
// Picked rows stay picked while a business is open beside the list.
const selection = signal<Selection>(NO_SELECTION);
let scrollTop = 0;
let appliedQuery: string | null = null;
let listHadFocus = false;

const ROW_HEIGHT = 56;

// This page's code is fetched in the background soon after start-up; scoring
// the workspace then too means the list is usually ranked before it is opened.
try {
  warmRanking(app().store.current.value.doc);
} catch {
  // Loaded before start-up finished (tests): the page ranks when it is shown.
}
const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

function toggle<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

/** Where Escape and Space belong to what is typed, not to the list. */
function typing(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && !["checkbox", "radio", "button"].includes(target.type);
}

function hrefFor(id: string | null, query: string): string {
  const path = id === null ? "/businesses" : `/businesses/${encodeURIComponent(id)}`;
  return query ? `${path}?${query}` : path;
}

const COLUMNS: Array<{ key: SortKey | null; label: string; class: string }> = [
  { key: "rank", label: "Score", class: "col-score" },
  { key: "name", label: "Business", class: "col-name" },
  { key: null, label: "Tier", class: "col-tier" },
  { key: null, label: "Website", class: "col-web" },
  { key: null, label: "Grade", class: "col-grade" },
  { key: "rating", label: "Rating", class: "col-rating" },
  { key: "reviews", label: "Reviews", class: "col-reviews" },
  { key: "distance", label: "Distance", class: "col-dist" },
];

interface RowProps {
  e: ListEntry;
  /** The business open in the drawer. */
  selected: boolean;
  /** Picked for a bulk action. */
  checked: boolean;
  unit: string;
  onOpen: (id: string) => void;
  /** Picks or drops the row (a range with Shift); says whether it ends up picked. */
  onPick: (id: string, shift: boolean) => boolean;
}

/** Scrolling re-renders the rows on screen; a row whose business, state and unit are unchanged keeps its DOM as is. */
class Row extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    const p = this.props;
    return next.e !== p.e || next.selected !== p.selected || next.checked !== p.checked || next.unit !== p.unit;
  }

  override render() {
    return <RowView {...this.props} />;
  }
}

const rowId = (id: string) => `biz-row-${id}`;

/** The progress of a ranking still under way; only this note renders again as it moves on. */
function RankingNote({ doc }: { doc: WorkspaceDoc }) {
  rankingProgress.value;
  const status = rankingStatus(doc);
  if (status.done) return null;
  return (
    <span class="ranking-note">
      {" · "}
      {t("Ranking by opportunity… {0} of {1} scored", formatNumber(status.scored), formatNumber(status.total))}
    </span>
  );
}

function RowView({ e, selected, checked, unit, onOpen, onPick }: RowProps) {
  const c = categoryById(e.category);
  return (
    <div
      role="row"
      class={`biz-row${selected ? " selected" : ""}${checked ? " picked" : ""}`}
      aria-selected={selected}
      id={rowId(e.id)}
      data-id={e.id}
      // Shift would select the text of the rows between; the click picks them instead.
      onMouseDown={(ev) => ev.shiftKey && ev.preventDefault()}
      onClick={(ev) => (ev.shiftKey || ev.ctrlKey || ev.metaKey ? onPick(e.id, ev.shiftKey) : onOpen(e.id))}
    >
      <span
        role="gridcell"
        class="col-pick"
        onClick={(ev) => {
          ev.stopPropagation();
          const on = onPick(e.id, ev.shiftKey);
          // The box has flipped itself already; a Shift-click on a picked row must leave it picked.
          if (ev.target instanceof HTMLInputElement) ev.target.checked = on;
        }}
      >
        <input type="checkbox" tabIndex={-1} checked={checked} aria-label={t("Select {0}", e.name)} />
      </span>
      <span role="gridcell" class="col-score">
        <ScorePill entry={e} />
      </span>
      <span role="gridcell" class="col-name">
        <span class="biz-name">
          {e.starred && <span class="star" aria-label={t("Starred")}>★ </span>}
          <a href={`#${hrefFor(e.id, "")}`} onClick={(ev) => ev.preventDefault()} tabIndex={-1}>
            {e.name}
          </a>
        </span>
        <span class="biz-sub">
          <span class="cat" style={{ "--cat": c?.colour ?? "var(--muted)" }}>
            {c?.emoji ?? "•"} {categoryLabel(e.category)}
          </span>
          {e.address && <span class="addr">{e.address}</span>}
        </span>
      </span>
      <span role="gridcell" class="col-tier">
        {e.pending ? (
          <span class="muted">…</span>
        ) : e.scored ? (
          <>
            <span class={`tier tier-${e.tier}`}>{tierText(e.tier)}</span>
            <ConfidenceDots level={e.confidence} />
          </>
        ) : (
          <span class="muted">{t("Not scored")}</span>
        )}
      </span>
      <span role="gridcell" class="col-web">
        <WebsiteChip state={e.website} />
      </span>
      <span role="gridcell" class="col-grade">
        <GradeCell id={e.id} />
      </span>
      <span role="gridcell" class="col-rating">
        {e.rating !== null ? `${formatNumber(e.rating, 1)}★` : <span class="muted">—</span>}
      </span>
      <span role="gridcell" class="col-reviews">
        {e.reviews !== null ? formatNumber(e.reviews) : <span class="muted">—</span>}
      </span>
      <span role="gridcell" class="col-dist">
        {e.distanceKm !== null ? distanceText(e.distanceKm, unit) : <span class="muted">—</span>}
      </span>
    </div>
  );
}

function Chip({ on, label, count, onClick, colour }: { on: boolean; label: string; count?: number; onClick: () => void; colour?: string }) {
  return (
    <button type="button" class={`chip${on ? " on" : ""}`} aria-pressed={on} onClick={onClick} style={colour ? { "--cat": colour } : undefined}>
      {label}
      {count !== undefined && <span class="chip-count">{formatNumber(count)}</span>}
    </button>
  );
}

function Filters({ entries, scanTitle }: { entries: readonly ListEntry[]; scanTitle: string | null }) {
  const f = filter.value;
  const counts = useMemo(() => facetCounts(entries, f), [entries, f]);
  const categories = useMemo(() => {
    const present = new Set(entries.map((e) => e.category));
    return [...present].sort((a, b) => collator.compare(categoryLabel(a), categoryLabel(b)));
  }, [entries]);
  const set = (patch: Partial<Filter>) => (filter.value = { ...filter.value, ...patch });
  return (
    <div class="biz-filters">
      <div class="filter-line">
        <input
          type="search"
          name="search"
          class="search"
          placeholder={t("Search name, address, phone, website or tag")}
          aria-label={t("Search businesses")}
          value={f.text}
          onInput={(e) => set({ text: e.currentTarget.value })}
        />
        <Chip on={f.starredOnly} label={t("★ Starred")} onClick={() => set({ starredOnly: !f.starredOnly })} />
        {scanTitle !== null && (
          <button type="button" class="chip on removable" onClick={() => set({ scanId: null })} title={t("Show businesses of every scan")}>
            {t("Found by: {0}", scanTitle)} <span aria-hidden="true">×</span>
          </button>
        )}
        {isFiltered(f) && (
          <button type="button" class="link" onClick={() => (filter.value = NO_FILTER)}>
            {t("Clear filters")}
          </button>
        )}
      </div>
      <div class="filter-line">
        <span class="facet" role="group" aria-label={t("Tier")}>
          <span class="filter-label">{t("Tier")}</span>
          {TIERS.map((tier: Tier) => (
            <Chip key={tier} on={f.tiers.has(tier)} label={tierText(tier)} count={counts.tiers.get(tier) ?? 0} onClick={() => set({ tiers: toggle(f.tiers, tier) })} />
          ))}
        </span>
        <span class="facet" role="group" aria-label={t("Website")}>
          <span class="filter-label">{t("Website")}</span>
          {WEBSITE_STATES.map((w: WebsiteState) => (
            <Chip key={w} on={f.websites.has(w)} label={websiteText(w)} count={counts.websites.get(w) ?? 0} onClick={() => set({ websites: toggle(f.websites, w) })} />
          ))}
        </span>
      </div>
      {categories.length > 1 && (
        <div class="filter-line facet-wrap" role="group" aria-label={t("Category")}>
          <span class="filter-label">{t("Category")}</span>
          {categories.map((id) => {
            const c = categoryById(id);
            return (
              <Chip
                key={id}
                on={f.categories.has(id)}
                label={`${c?.emoji ?? "•"} ${categoryLabel(id)}`}
                count={counts.categories.get(id) ?? 0}
                colour={c?.colour}
                onClick={() => set({ categories: toggle(f.categories, id) })}
              />
            );
          })}
        </div>
      )}
    </div>
  );
}

function SelectionBar({ doc, sel, shownIds }: { doc: WorkspaceDoc; sel: Selection; shownIds: readonly string[] }) {
  const picked = sel.ids.size;
  const addable = useMemo(() => addableIds(doc, selectedInOrder(sel, shownIds)), [doc.businesses, sel, shownIds]);
  const leads = picked - addable.length;
  return (
    <div class="biz-selection" role="toolbar" aria-label={t("Selection")}>
      <span class="sel-count" aria-live="polite">
        {picked > 0 && tn(picked, "{0} business selected", "{0} businesses selected")}
        {leads > 0 && <span class="muted">{" · "}{t("{0} already in the pipeline", formatNumber(leads))}</span>}
      </span>
      {picked > 0 && (
        <>
          <button type="button" class="button primary" name="add-selected" disabled={addable.length === 0} onClick={() => addLeads(addable)}>
            {t("Add to pipeline ({0})", formatNumber(addable.length))}
          </button>
          <button type="button" class="link" name="clear-selection" onClick={() => (selection.value = NO_SELECTION)}>
            {t("Clear selection")}
          </button>
        </>
      )}
      <button
        type="button"
        class="link"
        name="select-shown"
        disabled={picked === shownIds.length}
        onClick={() => (selection.value = selectAllShown(selection.value, shownIds))}
      >
        {t("Select all shown")}
      </button>
      <BatchButton choose={() => batchOfList(picked > 0 ? selectedInOrder(sel, shownIds) : shownIds)} />
    </div>
  );
}

export default function BusinessesPage({ params, query }: PageProps) {
  const doc = app().store.current.value.doc;
  if (appliedQuery !== query) {
    appliedQuery = query;
    if (query) filter.value = filterFromQuery(query, NO_FILTER);
  }
  rankingFinished.value;
  const ranking = rankingOf(doc);
  const entries = ranking.entries;
  const f = filter.value;
  const key = sortKey.value;
  const shown = useMemo(() => sortEntries(filterEntries(entries, f), key, collator), [entries, f, key]);
  const shownIds = useMemo(() => shown.map((e) => e.id), [shown]);
  const shownRef = useRef(shownIds);
  shownRef.current = shownIds;
  // A filter that hides a picked row lets go of it: an action never reaches a business the user can't see.
  const sel = useMemo(() => pruneToShown(selection.value, shownIds), [selection.value, shownIds]);
  useEffect(() => {
    if (sel !== selection.value) selection.value = sel;
  }, [sel]);
  // Rows keep the handler they were first drawn with, so it reads the list as it is now.
  const onPick = useCallback((id: string, shift: boolean) => {
    const next = pick(pruneToShown(selection.value, shownRef.current), shownRef.current, id, shift);
    selection.value = next;
    return next.ids.has(id);
  }, []);
  const openId = params.id ?? null;
  const open = openId !== null && Object.prototype.hasOwnProperty.call(doc.businesses, openId) ? doc.businesses[openId]! : null;
  const listRef = useRef<HTMLDivElement>(null);
  const units = useMemo(() => new Map(doc.markets.map((m) => [m.id, m.unit === "mi" ? "mi" : "km"])), [doc.markets]);
  const unitOf = (id: string) => units.get(String(doc.businesses[id]?.marketId ?? "")) ?? "km";
  const selectedIndex = openId === null ? -1 : shown.findIndex((e) => e.id === openId);
  const scanTitle = f.scanId === null ? null : (doc.scans.find((s) => s.id === f.scanId)?.title as string | undefined) ?? t("a removed scan");

  useEffect(() => {
    if (listHadFocus) listRef.current?.focus({ preventScroll: true });
  }, []);

  const openBusiness = (id: string, replace = false) => navigate(hrefFor(id, query), { replace });
  const close = () => {
    navigate(hrefFor(null, query));
    listRef.current?.focus({ preventScroll: true });
  };

  // Escape closes the open business first, then lets go of the picked rows.
  const picking = sel.ids.size > 0;
  useEffect(() => {
    if (openId === null && !picking) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || typing(e.target)) return;
      if (openId !== null) close();
      else selection.value = NO_SELECTION;
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openId, query, picking]);

  const onListKey = (e: KeyboardEvent) => {
    if (shown.length === 0) return;
    if (e.key === " " && e.target === e.currentTarget && selectedIndex >= 0) {
      // Space picks the row the arrows are on, as a click on its box does.
      e.preventDefault();
      onPick(shown[selectedIndex]!.id, e.shiftKey);
      return;
    }
    const step = e.key === "ArrowDown" ? 1 : e.key === "ArrowUp" ? -1 : e.key === "PageDown" ? 10 : e.key === "PageUp" ? -10 : 0;
    if (step !== 0) {
      e.preventDefault();
      const from = selectedIndex < 0 ? (step > 0 ? -1 : shown.length) : selectedIndex;
      const next = shown[Math.max(0, Math.min(shown.length - 1, from + step))]!;
      listHadFocus = true;
      openBusiness(next.id, openId !== null);
    } else if (e.key === "Enter" && e.target === e.currentTarget && selectedIndex < 0) {
      e.preventDefault();
      listHadFocus = true;
      openBusiness(shown[0]!.id);
    } else if (e.key === "Home" || e.key === "End") {
      e.preventDefault();
      listHadFocus = true;
      openBusiness((e.key === "Home" ? shown[0] : shown[shown.length - 1])!.id, openId !== null);
    }
  };

  const total = entries.length;
  const resetKey = useMemo(() => ({}), [f, key]);
  const running = doc.scans.some((s) => s.status === "running");
  const fromMap = useMemo(() => Object.values(doc.businesses).some((b) => (b as { source?: unknown }).source === "osm"), [doc.businesses]);

  return (
    <section class={`page biz-page${open ? " with-drawer" : ""}`}>
      <PageHeader purpose={t("Every business your scans found, best opportunity first.")}>
        <a class="button primary" href="#/scans/new">
          {t("New scan")}
        </a>
      </PageHeader>
      {openId !== null && !open && <p class="note">{t("This business isn’t in this workspace.")}</p>}
      {total === 0 ? (
        <div class="empty-state biz-empty" role="status">
          <p class="empty-title">{running ? t("Your scan is looking for businesses.") : t("No businesses yet.")}</p>
          <p>{running ? t("They appear here as it finds them, ranked by opportunity.") : t("Scan an area to find the businesses around a place and see which ones need your services most.")}</p>
          {!running && (
            <a class="button primary" href="#/scans/new">
              {t("New scan")}
            </a>
          )}
        </div>
      ) : (
        <div class="biz-main">
          <div class="biz-list-pane">
            <Filters entries={entries} scanTitle={scanTitle} />
            <div class="biz-toolbar">
              <p class="biz-count" aria-live="polite">
                {shown.length === total ? tn(total, "{0} business", "{0} businesses") : t("{0} of {1} businesses", formatNumber(shown.length), formatNumber(total))}
                {!ranking.done && <RankingNote doc={doc} />}
              </p>
              {shown.length > 0 && <SelectionBar doc={doc} sel={sel} shownIds={shownIds} />}
            </div>
            {shown.length === 0 ? (
              <div class="empty-state" role="status">
                <p>{t("No business matches these filters.")}</p>
                <button type="button" class="button" onClick={() => (filter.value = NO_FILTER)}>
                  {t("Clear filters")}
                </button>
              </div>
            ) : (
              <VirtualList
                class="biz-list"
                label={t("Businesses")}
                count={shown.length}
                rowHeight={ROW_HEIGHT}
                initialScrollTop={scrollTop}
                resetKey={resetKey}
                onScroll={(top) => (scrollTop = top)}
                focusIndex={selectedIndex}
                activeId={selectedIndex >= 0 ? rowId(shown[selectedIndex]!.id) : undefined}
                scrollRef={listRef}
                onKeyDown={onListKey}
                header={
                  <div role="row" class="biz-row biz-head">
                    <span role="columnheader" class="col-pick" aria-label={t("Select")} />
                    {COLUMNS.map((c) => (
                      <span role="columnheader" class={c.class} key={c.label} aria-sort={c.key !== null && c.key === key ? (c.key === "name" || c.key === "distance" ? "ascending" : "descending") : undefined}>
                        {c.key === null ? (
                          t(c.label)
                        ) : (
                          <button type="button" class={`sort${c.key === key ? " on" : ""}`} onClick={() => (sortKey.value = c.key!)}>
                            {t(c.label)}
                            {c.key === key && <span aria-hidden="true">{c.key === "name" || c.key === "distance" ? " ↑" : " ↓"}</span>}
                          </button>
                        )}
                      </span>
                    ))}
                  </div>
                }
                row={(i) => {
                  const e = shown[i]!;
                  return <Row e={e} selected={e.id === openId} checked={sel.ids.has(e.id)} unit={unitOf(e.id)} onPick={onPick} onOpen={(id) => {
                    // The list keeps the keyboard after a click, so the arrows go on from the row picked.
                    listHadFocus = true;
                    openBusiness(id, openId !== null);
                  }} />;
                }}
              />
            )}
            {fromMap && <OsmAttribution lead={t("Business data from OpenStreetMap.")} />}
          </div>
          {open && <BusinessDrawer doc={doc} business={open} onClose={close} />}
        </div>
      )}
    </section>
  );
}

