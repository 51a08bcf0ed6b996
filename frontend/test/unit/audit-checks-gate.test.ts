import { describe, expect, test } from "vitest";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { Gate, GateAborted, GateRefused, archiveGate, pagespeedGate, pauseFor } from "../../src/audit/checks/gate.ts";

const S = 1000;

describe("back-off pauses", () => {
  test.each([
    ["first strike, no delay given", 60 * S, 0, 0, false, 60 * S],
    ["second strike doubles", 60 * S, 0, 1, false, 120 * S],
    ["third", 60 * S, 0, 2, false, 240 * S],
    ["fourth", 60 * S, 0, 3, false, 480 * S],
    ["fifth is capped at ten minutes", 60 * S, 0, 4, false, 600 * S],
    ["many strikes stay capped", 60 * S, 0, 9, false, 600 * S],
    ["a longer delay from the service is the start", 60 * S, 90 * S, 0, false, 90 * S],
    ["a shorter delay than the base is raised to it", 60 * S, 5 * S, 0, false, 60 * S],
    ["daily: an hour whatever the strikes", 60 * S, 0, 3, true, 3600 * S],
    ["archive base 30 s", 30 * S, 0, 0, false, 30 * S],
    ["archive second strike", 30 * S, 0, 1, false, 60 * S],
  ])("%s", (_name, base, retry, strikes, daily, pause) => {
    expect(pauseFor(base, retry, strikes, daily)).toBe(pause);
  });

  test("consecutive back-offs pause 60, 120, 240 s; a success starts again at 60", async () => {
    const clock = new FakeClock(0);
    const gate = pagespeedGate(clock);
    const seen: number[] = [];
    for (let i = 0; i < 3; i++) {
      gate.backOff(0);
      seen.push(gate.secondsLeft());
      await clock.advance(gate.pausedUntilMs() - clock.now());
    }
    gate.succeeded();
    gate.backOff(0);
    seen.push(gate.secondsLeft());
    expect(seen).toEqual([60, 120, 240, 60]);
  });

  test("the archive gate pauses from 30 s", () => {
    const gate = archiveGate(new FakeClock(0));
    gate.backOff(0);
    expect(gate.secondsLeft()).toBe(30);
  });

  test("a pause never shrinks: a later, shorter back-off keeps the longer end", () => {
    const clock = new FakeClock(0);
    const gate = pagespeedGate(clock);
    gate.backOff(0, true);
    gate.succeeded();
    gate.backOff(0);
    expect(gate.pausedUntilMs()).toBe(3600 * S);
  });
});

describe("entering the gate", () => {
  test("interactive callers are refused during a pause with the whole seconds left", async () => {
    const clock = new FakeClock(0);
    const gate = pagespeedGate(clock);
    gate.backOff(0);
    await clock.advance(20_500);
    const refused = await gate.enter(false).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(GateRefused);
    expect(refused).toMatchObject({ reason: "rate_limited", seconds: 40 });
    expect(await archiveGate(clock).enter(false).then(() => "open")).toBe("open");
  });

  test("at most the gate's slots at once; a released slot goes to the first in line", async () => {
    const gate = pagespeedGate(new FakeClock(0));
    const order: string[] = [];
    const a = await gate.enter(false);
    await gate.enter(false);
    const third = gate.enter(false).then((r) => (order.push("third"), r));
    const fourth = gate.enter(true).then((r) => (order.push("fourth"), r));
    await Promise.resolve();
    expect(order).toEqual([]);
    a();
    a(); // releasing twice frees one slot only
    (await third)();
    await fourth;
    expect(order).toEqual(["third", "fourth"]);
  });

  test("waiting callers resume 50 ms after the pause ends, and sleep again when it was extended", async () => {
    const clock = new FakeClock(0);
    const gate = pagespeedGate(clock);
    gate.backOff(0);
    let entered = -1;
    void gate.enter(true).then(() => (entered = clock.now()));
    await clock.advance(30 * S);
    gate.backOff(0); // second strike from now: until 150 s
    await clock.advance(120 * S);
    expect(entered).toBe(-1);
    await clock.advance(49);
    expect(entered).toBe(-1);
    await clock.advance(1);
    expect(entered).toBe(150_050);
  });

  test("an interactive caller queued for a slot is refused when a pause starts", async () => {
    const clock = new FakeClock(0);
    const gate = new Gate({ slots: 1, baseMs: 30 * S, refusal: "busy", clock });
    const release = await gate.enter(false);
    const queued = gate.enter(false).catch((e: unknown) => e);
    gate.backOff(0);
    expect(await queued).toMatchObject({ reason: "busy", seconds: 30 });
    release();
    expect(gate.waiting()).toBe(0);
  });

  test("cancelling a waiter leaves nothing behind, and an aborted signal never enters", async () => {
    const clock = new FakeClock(0);
    const gate = pagespeedGate(clock);
    gate.backOff(0);
    const controller = new AbortController();
    const waiting = gate.enter(true, controller.signal).catch((e: unknown) => e);
    expect(gate.waiting()).toBe(1);
    controller.abort();
    expect(await waiting).toBeInstanceOf(GateAborted);
    expect(gate.waiting()).toBe(0);
    expect(clock.pendingTimers()).toBe(0);
    await expect(gate.enter(true, controller.signal)).rejects.toBeInstanceOf(GateAborted);
  });
});
