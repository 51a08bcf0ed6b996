import type { ComponentChildren, Ref } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import "./VirtualList.css";

/** Which rows of a fixed-height list are on screen, with a margin either side. */
export function visibleRange(count: number, rowHeight: number, scrollTop: number, viewport: number, overscan: number): { start: number; end: number } {
  if (count <= 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const shown = Math.ceil(Math.max(viewport, rowHeight) / rowHeight) + 1;
  const start = Math.max(0, Math.min(count - 1, first) - overscan);
  const end = Math.min(count, first + shown + overscan);
  return { start, end };
}

export interface VirtualListProps {
  count: number;
  rowHeight: number;
  /** Renders the row at an index; it is placed by the list. */
  row: (index: number) => ComponentChildren;
  overscan?: number;
  /** Scroll position to start at (restored when the list comes back). */
  initialScrollTop?: number;
  onScroll?: (scrollTop: number) => void;
  /** The list goes back to its top whenever this changes (a new search or order). */
  resetKey?: unknown;
  /** Index to bring into view when it changes (keyboard selection). */
  focusIndex?: number;
  /** The id of the row the keys are on, for assistive technology; focus itself stays on the list. */
  activeId?: string;
  class?: string;
  label?: string;
  header?: ComponentChildren;
  scrollRef?: Ref<HTMLDivElement>;
  onKeyDown?: (e: KeyboardEvent) => void;
}

/**
 * A list that renders only the rows on screen, so thousands of rows cost
 * the same as a screenful. Rows have one fixed height; the scroll area holds
 * a spacer of the full height and the visible rows are moved into place.
 */
export function VirtualList(props: VirtualListProps) {
  const { count, rowHeight, overscan = 8 } = props;
  const ownRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(props.initialScrollTop ?? 0);
  // Before the first layout the height is unknown; a window's worth is a fair guess.
  const [viewport, setViewport] = useState(800);

  useLayoutEffect(() => {
    const el = ownRef.current;
    if (!el) return;
    if (props.initialScrollTop) el.scrollTop = props.initialScrollTop;
    setViewport(el.clientHeight || 800);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setViewport(el.clientHeight || 800));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const firstReset = useRef(true);
  useEffect(() => {
    if (firstReset.current) {
      firstReset.current = false;
      return;
    }
    const el = ownRef.current;
    if (el) el.scrollTop = 0;
  }, [props.resetKey]);

  useEffect(() => {
    const el = ownRef.current;
    const i = props.focusIndex;
    if (!el || i === undefined || i < 0) return;
    const header = el.firstElementChild as HTMLElement | null;
    const headerHeight = header?.dataset.header ? header.offsetHeight : 0;
    // Rows sit below the sticky header, which covers the top of the scroll area.
    const top = i * rowHeight;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (headerHeight + top + rowHeight > el.scrollTop + el.clientHeight) el.scrollTop = headerHeight + top + rowHeight - el.clientHeight;
  }, [props.focusIndex]);

  const { start, end } = visibleRange(count, rowHeight, scrollTop, viewport, overscan);
  const rows: ComponentChildren[] = [];
  for (let i = start; i < end; i++) {
    rows.push(
      <div key={i} class="vrow" style={{ transform: `translateY(${i * rowHeight}px)`, height: `${rowHeight}px` }}>
        {props.row(i)}
      </div>,
    );
  }

  return (
    <div
      ref={(el) => {
        ownRef.current = el;
        const r = props.scrollRef;
        if (typeof r === "function") r(el);
        else if (r) r.current = el;
      }}
      class={`vlist ${props.class ?? ""}`}
      role="grid"
      aria-label={props.label}
      aria-rowcount={count + (props.header ? 1 : 0)}
      tabIndex={0}
      aria-activedescendant={props.activeId}
      onKeyDown={props.onKeyDown}
      onScroll={(e) => {
        const top = e.currentTarget.scrollTop;
        setScrollTop(top);
        props.onScroll?.(top);
      }}
    >
      {props.header && (
        <div class="vlist-header" data-header="1">
          {props.header}
        </div>
      )}
      <div class="vlist-body" style={{ height: `${count * rowHeight}px` }}>
        {rows}
      </div>
    </div>
  );
}
