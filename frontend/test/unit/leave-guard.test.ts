import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { guardLeaving, location, navigate, syncFromAddress, type LeaveGuard } from "../../src/shell/navigation.ts";
import type { Location } from "../../src/shell/router.ts";

/** Just enough of a window for the address: the hash and the history entries written. */
function fakeWindow(hash: string) {
  const entries: string[] = [hash];
  const win = {
    location: { hash },
    history: {
      state: null,
      pushState: (_s: unknown, _t: string, url: string) => {
        entries.push(url);
        win.location.hash = url;
      },
      replaceState: (_s: unknown, _t: string, url: string) => {
        entries[entries.length - 1] = url;
        win.location.hash = url;
      },
    },
  };
  return { win: win as unknown as Window, entries, typed: (next: string) => void (win.location.hash = next) };
}

/** A guard whose answer the test gives, recording where it was asked to go. */
function question() {
  const asked: Location[] = [];
  let answer: (ok: boolean) => void = () => {};
  const guard: LeaveGuard = (to) => {
    asked.push(to);
    return new Promise((resolve) => (answer = resolve));
  };
  return { guard, asked, answer: async (ok: boolean) => { answer(ok); await Promise.resolve(); await Promise.resolve(); } };
}

const here = () => `${location.value.path}${location.value.query ? "?" + location.value.query : ""}`;

describe("leave guard", () => {
  let remove: () => void = () => {};
  beforeEach(() => {
    location.value = { path: "/offers", query: "edit=of_1" };
  });
  afterEach(() => remove());

  test.each<[string, boolean, string]>([
    ["refused: the page and the address stay", false, "/offers?edit=of_1"],
    ["accepted: the move goes ahead", true, "/dashboard"],
  ])("a hash change %s", async (_name, ok, after) => {
    const { win, typed } = fakeWindow("#/offers?edit=of_1");
    const q = question();
    remove = guardLeaving(q.guard);
    typed("#/dashboard");
    syncFromAddress(win);
    expect([here(), win.location.hash]).toEqual(["/offers?edit=of_1", "#/offers?edit=of_1"]);
    await q.answer(ok);
    expect(q.asked).toEqual([{ path: "/dashboard", query: "" }]);
    expect([here(), win.location.hash]).toEqual([after, `#${after}`]);
  });

  test.each<[string, boolean, string[]]>([
    ["refused", false, ["#/offers?edit=of_1"]],
    ["accepted", true, ["#/offers?edit=of_1", "#/offers"]],
  ])("navigate %s", async (_name, ok, entries) => {
    const w = fakeWindow("#/offers?edit=of_1");
    const q = question();
    remove = guardLeaving(q.guard);
    navigate("/offers", {}, w.win);
    await q.answer(ok);
    expect(w.entries).toEqual(entries);
  });

  test("a second move while asking is refused without asking again", async () => {
    const { win, typed } = fakeWindow("#/offers?edit=of_1");
    const q = question();
    remove = guardLeaving(q.guard);
    navigate("/pipeline", {}, win);
    typed("#/scans");
    syncFromAddress(win);
    expect(win.location.hash).toBe("#/offers?edit=of_1");
    await q.answer(true);
    expect(q.asked.map((l) => l.path)).toEqual(["/pipeline"]);
    expect(here()).toBe("/pipeline");
  });

  test("a guard that fails counts as a refusal; once removed, nothing is asked", async () => {
    const { win } = fakeWindow("#/offers?edit=of_1");
    remove = guardLeaving(() => Promise.reject(new Error("gone")));
    navigate("/today", {}, win);
    await Promise.resolve();
    await Promise.resolve();
    expect(here()).toBe("/offers?edit=of_1");
    remove();
    navigate("/today", {}, win);
    expect([here(), win.location.hash]).toEqual(["/today", "#/today"]);
  });

  test("an older page's removal leaves a newer guard in place", async () => {
    const { win } = fakeWindow("#/offers?edit=of_1");
    const removeOld = guardLeaving(async () => true);
    const q = question();
    remove = guardLeaving(q.guard);
    removeOld();
    navigate("/today", {}, win);
    expect(q.asked).toHaveLength(1);
    await q.answer(false);
  });
});
