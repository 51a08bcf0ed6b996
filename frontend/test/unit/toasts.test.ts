import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { clock, setClock, type Clock } from "../../src/lib/clock.ts";
import { toast, toasts, undoNewest, runToastAction } from "../../src/shell/app-context.ts";

let fake: FakeClock;
let real: Clock;
beforeEach(() => {
  real = clock();
  fake = new FakeClock();
  setClock(fake);
  toasts.value = [];
});
afterEach(() => setClock(real));

describe("toasts", () => {
  test("a plain toast goes after 5 s; one with a button stays 8 s", async () => {
    toast("Saved");
    toast("Report deleted", { undo: () => {} });
    await fake.advance(5000);
    expect(toasts.value.map((x) => x.text)).toEqual(["Report deleted"]);
    await fake.advance(3000);
    expect(toasts.value).toEqual([]);
  });

  test("Ctrl+Z runs the newest undo once and takes its toast away; a toast without undo is left alone", () => {
    const ran: string[] = [];
    toast("Moved A", { undo: () => ran.push("A") });
    toast("Moved B", { undo: () => ran.push("B") });
    toast("PDF saved", { description: "report.pdf", action: { label: "Open", run: () => ran.push("open") } });
    expect(undoNewest()).toBe(true);
    expect(undoNewest()).toBe(true);
    expect(undoNewest()).toBe(false);
    expect(ran).toEqual(["B", "A"]);
    expect(toasts.value.map((x) => [x.text, x.description, x.action?.label])).toEqual([["PDF saved", "report.pdf", "Open"]]);
  });

  test("a button runs once, however often it is pressed", () => {
    let runs = 0;
    const id = toast("Lead removed", { undo: () => runs++ });
    runToastAction(id);
    runToastAction(id);
    expect(runs).toBe(1);
  });
});
