// Which businesses of the list are picked for a bulk action. The list draws
// only the rows on screen, so the selection is a set of business ids kept
// apart from the DOM; every step here is pure and returns a new selection,
// or the same one when nothing changes.

export interface Selection {
  readonly ids: ReadonlySet<string>;
  /** The row clicked last: where a Shift-click's range starts. */
  readonly anchor: string | null;
}

export const NO_SELECTION: Selection = Object.freeze({ ids: new Set<string>(), anchor: null });

/** A plain or Ctrl/Cmd-click: the row flips, and later ranges start from it. */
export function toggleRow(sel: Selection, id: string): Selection {
  const ids = new Set(sel.ids);
  if (ids.has(id)) ids.delete(id);
  else ids.add(id);
  return { ids, anchor: id };
}

/**
 * A Shift-click: every shown row from the anchor to this one is added to the
 * selection. Without an anchor among the shown rows, only this row is.
 */
export function selectRange(sel: Selection, shown: readonly string[], id: string): Selection {
  const to = shown.indexOf(id);
  if (to < 0) return sel;
  const from = sel.anchor === null ? -1 : shown.indexOf(sel.anchor);
  const [lo, hi] = from < 0 ? [to, to] : [Math.min(from, to), Math.max(from, to)];
  const ids = new Set(sel.ids);
  for (let i = lo; i <= hi; i++) ids.add(shown[i]!);
  return { ids, anchor: id };
}

/** A click on a row's box or, with a modifier, on the row: Shift takes the range, anything else flips the row. */
export function pick(sel: Selection, shown: readonly string[], id: string, shift: boolean): Selection {
  return shift ? selectRange(sel, shown, id) : toggleRow(sel, id);
}

/** Every row the filters show, on top of what was selected. */
export function selectAllShown(sel: Selection, shown: readonly string[]): Selection {
  if (shown.every((id) => sel.ids.has(id))) return sel;
  return { ids: new Set([...sel.ids, ...shown]), anchor: sel.anchor };
}

/** The selection narrowed to the rows still shown: a filter that hides a row lets go of it. */
export function pruneToShown(sel: Selection, shown: readonly string[]): Selection {
  if (sel.ids.size === 0 && sel.anchor === null) return sel;
  const visible = new Set(shown);
  const ids = new Set([...sel.ids].filter((id) => visible.has(id)));
  const anchor = sel.anchor !== null && visible.has(sel.anchor) ? sel.anchor : null;
  return ids.size === sel.ids.size && anchor === sel.anchor ? sel : { ids, anchor };
}

/** The selected ids in the order the list shows them, so a bulk action goes top to bottom. */
export function selectedInOrder(sel: Selection, shown: readonly string[]): string[] {
  return shown.filter((id) => sel.ids.has(id));
}
