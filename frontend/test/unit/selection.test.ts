import { describe, expect, test } from "vitest";
import {
  NO_SELECTION, pick, pruneToShown, selectAllShown, selectedInOrder, type Selection,
} from "../../src/pages/businesses/selection.ts";

const SHOWN = ["a", "b", "c", "d", "e", "f"];

const sel = (ids: string[], anchor: string | null = null): Selection => ({ ids: new Set(ids), anchor });
/** The picked ids in list order, and the anchor: what the page acts on. */
const seen = (s: Selection, shown = SHOWN) => [selectedInOrder(s, shown), s.anchor];

describe("clicks on a row's box", () => {
  test.each<[string, Selection, string, boolean, unknown[]]>([
    ["a click picks the row and anchors there", NO_SELECTION, "c", false, [["c"], "c"]],
    ["a click on a picked row drops it, the rest stay", sel(["b", "c"], "b"), "c", false, [["b"], "c"]],
    ["Shift takes the rows down from the anchor", sel(["b"], "b"), "e", true, [["b", "c", "d", "e"], "e"]],
    ["Shift takes the rows up from the anchor", sel(["e"], "e"), "b", true, [["b", "c", "d", "e"], "b"]],
    ["Shift adds the range to rows picked elsewhere", sel(["a", "e"], "e"), "f", true, [["a", "e", "f"], "f"]],
    ["Shift keeps an already picked row picked", sel(["b", "d"], "b"), "d", true, [["b", "c", "d"], "d"]],
    ["Shift on the anchor itself keeps it picked", sel(["c"], "c"), "c", true, [["c"], "c"]],
    ["Shift with no anchor picks only that row", NO_SELECTION, "d", true, [["d"], "d"]],
    ["Shift with an anchor no longer shown picks only that row", sel([], "zz"), "d", true, [["d"], "d"]],
  ])("%s", (_name, before, id, shift, expected) => {
    expect(seen(pick(before, SHOWN, id, shift))).toEqual(expected);
  });

  test("Shift on a row not in the list changes nothing", () => {
    const before = sel(["a"], "a");
    expect(pick(before, SHOWN, "zz", true)).toBe(before);
  });

  test("a step never changes the selection it was given", () => {
    const before = sel(["b"], "b");
    pick(before, SHOWN, "e", true);
    pick(before, SHOWN, "b", false);
    expect(seen(before)).toEqual([["b"], "b"]);
  });
});

describe("select all shown", () => {
  test.each<[string, Selection, string[], unknown[]]>([
    ["picks every shown row and keeps the anchor", sel(["b"], "b"), SHOWN, [SHOWN, "b"]],
    ["with a filter on, only the rows it shows", NO_SELECTION, ["b", "d"], [["b", "d"], null]],
  ])("%s", (_name, before, shown, expected) => {
    expect(seen(selectAllShown(before, shown), shown)).toEqual(expected);
  });

  test("when every shown row is picked already, the same selection comes back", () => {
    const before = sel(["b", "d"], "d");
    expect(selectAllShown(before, ["b", "d"])).toBe(before);
  });
});

describe("pruning to the rows shown", () => {
  test.each<[string, Selection, string[], Selection]>([
    ["a filter hides picked rows: they are let go", sel(["a", "c", "e"], "c"), ["c", "d"], sel(["c"], "c")],
    ["the anchor hidden: its range starts nowhere", sel(["a", "c"], "a"), ["c"], sel(["c"])],
    ["everything hidden", sel(["a", "b"], "b"), [], sel([])],
    ["a business deleted from the workspace is no longer shown", sel(["a", "gone"], "gone"), SHOWN, sel(["a"])],
  ])("%s", (_name, before, shown, expected) => {
    expect(pruneToShown(before, shown)).toEqual(expected);
  });

  test.each<[string, Selection]>([
    ["nothing picked", NO_SELECTION],
    ["every picked row still shown", sel(["b", "c"], "c")],
  ])("with %s, the same selection comes back", (_name, before) => {
    expect(pruneToShown(before, SHOWN)).toBe(before);
  });

  test("a row let go by a filter stays let go when the filter is cleared", () => {
    const narrowed = pruneToShown(sel(["a", "c"], "c"), ["c"]);
    expect(seen(pruneToShown(narrowed, SHOWN))).toEqual([["c"], "c"]);
  });
});

test("the selection reads in the list's order, whatever the order it was picked in", () => {
  const picked = pick(pick(pick(NO_SELECTION, SHOWN, "e", false), SHOWN, "a", false), SHOWN, "c", false);
  expect(selectedInOrder(picked, SHOWN)).toEqual(["a", "c", "e"]);
  expect(selectedInOrder(picked, ["e", "d", "c", "b", "a"])).toEqual(["e", "c", "a"]);
});
