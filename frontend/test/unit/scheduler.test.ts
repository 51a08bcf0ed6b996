import { beforeEach, describe, expect, test } from "vitest";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { StorageError } from "../../src/store/errors.ts";
import { SaveScheduler, type SaveOutcome } from "../../src/store/scheduler.ts";
import { answerClose } from "../../src/store/close-handshake.ts";

interface Rig {
  clock: FakeClock;
  scheduler: SaveScheduler;
  writes: Array<{ id: string; at: number; text: string }>;
  outcomes: SaveOutcome[];
  logs: string[];
  edit(): void;
  setSubject(s: { id: string; blocked?: boolean }): void;
  failWith: { error: unknown } | null;
  hang: boolean;
}

function rig(): Rig {
  const clock = new FakeClock();
  let doc = { n: 0 };
  let subject = { id: "ws_a", blocked: false };
  const r: Rig = {
    clock,
    writes: [],
    outcomes: [],
    logs: [],
    failWith: null,
    hang: false,
    scheduler: null as unknown as SaveScheduler,
    edit() {
      doc = { n: doc.n + 1 };
      r.scheduler.changed();
    },
    setSubject(s) {
      subject = { id: s.id, blocked: s.blocked ?? false };
    },
  };
  r.scheduler = new SaveScheduler({
    clock,
    ready: () => true,
    current: () => ({ ...subject, doc }),
    serialise: (d) => JSON.stringify(d),
    write: async (id, text) => {
      r.writes.push({ id, at: clock.now() - 1_700_000_000_000, text });
      if (r.hang) await new Promise(() => {});
      if (r.failWith) throw r.failWith.error;
      return { bytes: text.length, savedAt: clock.now() };
    },
    onOutcome: (_id, outcome) => r.outcomes.push(outcome),
    log: (m) => r.logs.push(m),
  });
  return r;
}

describe("save scheduler", () => {
  let r: Rig;
  beforeEach(() => {
    r = rig();
  });

  test("two edits 100 ms apart give one save 800 ms after the first", async () => {
    r.edit();
    await r.clock.advance(100);
    r.edit();
    await r.clock.advance(699);
    expect(r.writes).toEqual([]);
    await r.clock.advance(1);
    expect(r.writes.map((w) => [w.at, w.text])).toEqual([[800, '{"n":2}']]);
  });

  test("an edit right after a save waits until 4 s after that save began", async () => {
    r.edit();
    await r.clock.advance(800);
    r.edit();
    await r.clock.advance(3999);
    expect(r.writes.map((w) => w.at)).toEqual([800]);
    await r.clock.advance(1);
    expect(r.writes.map((w) => w.at)).toEqual([800, 4800]);
  });

  test("an unchanged document and a blocked or placeholder workspace are not written", async () => {
    r.edit();
    await r.clock.advance(800);
    r.scheduler.changed();
    await r.clock.advance(5000);
    expect(r.writes).toHaveLength(1);
    for (const subject of [{ id: "ws_a", blocked: true }, { id: "_none" }]) {
      r.setSubject(subject);
      r.edit();
      await r.clock.advance(5000);
      expect((await r.scheduler.flush()).ok).toBe(true);
    }
    expect(r.writes).toHaveLength(1);
  });

  test.each([
    ["io", new StorageError("io", "x"), 30_000],
    ["a host text io", "io: can't put the new file in place", 30_000],
    ["disk_full", "disk_full: the disk is full", 120_000],
    ["quota", Object.assign(new Error("q"), { name: "QuotaExceededError" }), 120_000],
    ["too_large", new StorageError("too_large", "x"), 120_000],
    ["unavailable", new StorageError("unavailable", "x"), 120_000],
    ["invalid", "invalid: the workspace isn't valid JSON", 120_000],
  ])("a failed %s save is retried at the right time and logged", async (_name, error, delay) => {
    r.failWith = { error };
    r.edit();
    await r.clock.advance(800);
    expect(r.logs).toEqual(["[storage] saving workspace ws_a failed"]);
    r.failWith = null;
    await r.clock.advance(delay - 1);
    expect(r.writes).toHaveLength(1);
    await r.clock.advance(1);
    expect(r.writes).toHaveLength(2);
    expect(r.outcomes.map((o) => o.ok)).toEqual([false, true]);
  });

  test("a newer version replaces a failed save instead of being overwritten by its retry", async () => {
    r.failWith = { error: "io: x" };
    r.edit();
    await r.clock.advance(800);
    r.failWith = null;
    r.edit();
    await r.clock.advance(4000);
    expect(r.writes.map((w) => w.text)).toEqual(['{"n":1}', '{"n":2}']);
    await r.clock.advance(60_000);
    expect(r.writes).toHaveLength(2);
  });

  test("flush retries failed saves at once and reports the first failure's code", async () => {
    r.failWith = { error: "disk_full: the disk is full" };
    r.edit();
    await r.clock.advance(800);
    expect(await r.scheduler.flush()).toEqual({ ok: false, code: "disk_full" });
    expect(r.writes).toHaveLength(2);
    r.failWith = null;
    expect(await r.scheduler.flush()).toEqual({ ok: true, code: "" });
    expect(r.scheduler.hasUnsaved()).toBe(false);
  });

  test("a closed scheduler saves nothing more", async () => {
    r.scheduler.close();
    r.edit();
    await r.clock.advance(10_000);
    await r.scheduler.flush();
    expect(r.writes).toEqual([]);
  });
});

describe("close handshake", () => {
  test.each([
    ["everything saved", null, false, "", 0],
    ["disk keeps failing: answered at about 4 s", "disk_full: the disk is full", false, "disk_full", 4000],
    ["a save that hangs: timeout at 5 s", null, true, "timeout", 5000],
  ])("%s", async (_name, failure, hang, code, at) => {
    const r = rig();
    r.failWith = failure ? { error: failure } : null;
    r.hang = hang;
    r.edit();
    const answers: Array<[string, number]> = [];
    const start = r.clock.now();
    void answerClose(r.clock, () => r.scheduler.flush(), (c) => answers.push([c, r.clock.now() - start]));
    await r.clock.advance(10_000);
    expect(answers).toHaveLength(1);
    expect(answers[0]![0]).toBe(code);
    expect(answers[0]![1]).toBeGreaterThanOrEqual(at);
    expect(answers[0]![1]).toBeLessThanOrEqual(Math.max(at, 0) + 500);
  });

  test("a flush that throws counts as io; a failing answer method changes nothing", async () => {
    const clock = new FakeClock();
    const answers: string[] = [];
    void answerClose(clock, () => Promise.reject(new Error("boom")), (c) => {
      answers.push(c);
      throw new Error("host gone");
    });
    await clock.advance(10_000);
    expect(answers).toEqual(["io"]);
  });

  test("a late success after a failure answers empty", async () => {
    const clock = new FakeClock();
    let calls = 0;
    const answers: string[] = [];
    void answerClose(clock, async () => (++calls < 3 ? { ok: false, code: "io" } : { ok: true, code: "" }), (c) => answers.push(c));
    await clock.advance(10_000);
    expect(answers).toEqual([""]);
    expect(calls).toBe(3);
  });
});
