import { describe, expect, test } from "vitest";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";
import { batchRecord, estimateMinutes, openBatch, pendingIds, planBatch, withWebsite } from "../../src/audit/batch/plan.ts";
import { BatchRunner, finishedNotice } from "../../src/audit/batch/runner.ts";
import type { AuditOptions, AuditWorkspace } from "../../src/audit/runner/runner.ts";
import { withBatch, withDiagnosis } from "../../src/audit/runner/tables.ts";
import type { AuditBatch, Diagnosis } from "../../src/audit/types.ts";

// Batch planning and the batch runner on a fake workspace and a fake clock.

const NOW = Date.UTC(2026, 5, 15, 12);
const DAY = 86_400_000;

function biz(id: string, fields: Record<string, unknown> = {}) {
  return { id, name: `Biz ${id}`, category: "dentist", source: "google", website: `${id}.test`, ...fields };
}

function docWith(businesses: Array<ReturnType<typeof biz>>): WorkspaceDoc {
  const doc = emptyDocument("w1", "Test", "en");
  doc.businesses = Object.fromEntries(businesses.map((b) => [b.id, b]));
  doc.businessOrder = businesses.map((b) => b.id);
  return doc;
}

function audited(id: string, website: string, at: number, partial = false): Diagnosis {
  return { v: 2, businessId: id, at, website, partial, sample: false, domain: website, checks: {}, findings: [], grade: null, score: null, basis: 0, sections: {} as Diagnosis["sections"], checksDone: 0, checksTotal: 0, updatedAt: at };
}

describe("planning a batch", () => {
  const doc = [
    audited("fresh", "fresh.test", NOW - 2 * DAY),
    audited("old", "old.test", NOW - 8 * DAY),
    audited("moved", "elsewhere.test", NOW - DAY),
    audited("partly", "partly.test", NOW - DAY, true),
  ].reduce(withDiagnosis, docWith([
    biz("fresh"), biz("old"), biz("moved"), biz("partly"), biz("bare", { website: "" }), biz("demo", { source: undefined }), biz("plain"),
  ]));

  test.each([
    { name: "repeats and gone are dropped", ids: ["plain", "plain", "ghost"], skip: true, audit: ["plain"], recent: [], repeats: 1, gone: 1 },
    { name: "recent only with the option on", ids: ["fresh", "old"], skip: false, audit: ["fresh", "old"], recent: [], repeats: 0, gone: 0 },
    { name: "a full audit under 7 days of the same site is recent", ids: ["fresh", "old", "moved", "partly"], skip: true, audit: ["old", "moved", "partly"], recent: ["fresh"], repeats: 0, gone: 0 },
  ])("$name", ({ ids, skip, audit, recent, repeats, gone }) => {
    const plan = planBatch(doc, ids, { skipRecent: skip, now: NOW });
    expect(plan).toMatchObject({ audit, recent, repeats, gone });
  });

  test("no website and sample businesses are counted apart, and not in the estimate", () => {
    const plan = planBatch(doc, ["bare", "demo", "plain", "old"], { skipRecent: true, now: NOW });
    expect(plan).toMatchObject({ audit: ["bare", "demo", "plain", "old"], noWebsite: 1, sample: 1 });
    expect(withWebsite(plan)).toBe(2);
  });

  test("at most 500 are audited", () => {
    const many = Array.from({ length: 503 }, (_, i) => biz(`b${i}`));
    const plan = planBatch(docWith(many), many.map((b) => b.id), { skipRecent: false, now: NOW });
    expect(plan.audit).toHaveLength(500);
    expect(plan.over).toBe(3);
    expect(batchRecord({ id: "ab_1", title: "x", source: null, plan, desktop: true, now: NOW }).businessIds).toHaveLength(500);
  });

  test.each([
    [0, true, 1], [1, true, 1], [2, false, 1], [10, true, 6], [10, false, 4], [500, true, 292], [500, false, 188],
  ])("%i sites, computer run %s: about %i min", (n, desktop, minutes) => {
    expect(estimateMinutes(n, desktop)).toBe(minutes);
  });

  test("the record lists the ones to audit, then the recent ones as skipped; its title is bounded", () => {
    const plan = planBatch(doc, ["fresh", "plain"], { skipRecent: true, now: NOW });
    const b = batchRecord({ id: "ab_x", title: "  " + "T".repeat(200), source: { kind: "scan", id: "s1" }, plan, desktop: false, now: NOW });
    expect(b).toMatchObject({ businessIds: ["plain", "fresh"], skipped: { fresh: "recent" }, desktop: false, createdAt: NOW, startedAt: null });
    expect(b.title).toHaveLength(120);
    expect(pendingIds(b)).toEqual(["plain"]);
  });
});

// ---- The runner -----------------------------------------------------------------------

class FakeWorkspace implements AuditWorkspace {
  current: WorkspaceDoc;
  constructor(doc: WorkspaceDoc) {
    this.current = freezeNew(doc);
  }
  id = () => "w1";
  doc = () => this.current;
  change(update: (doc: WorkspaceDoc) => WorkspaceDoc): void {
    this.current = freezeNew(update(this.current));
  }
}

interface Pending {
  id: string;
  options: AuditOptions;
  finish(ok: boolean): void;
}

function rig(ids: string[], extra: Array<ReturnType<typeof biz>> = []) {
  const clock = new FakeClock(NOW);
  const plan = planBatch(docWith([...ids.map((id) => biz(id)), ...extra]), ids, { skipRecent: false, now: NOW });
  const batch = batchRecord({ id: "ab_1", title: "Portmouth dentists", source: { kind: "scan", id: "s1" }, plan, desktop: false, now: NOW });
  const ws = new FakeWorkspace(withBatch(docWith([...ids.map((id) => biz(id)), ...extra]), batch));
  const running: Pending[] = [];
  const asked: string[] = [];
  const runner = new BatchRunner({
    workspace: ws,
    clock,
    lang: () => "en",
    audit: (id, options) => {
      asked.push(id);
      return new Promise((resolve) => {
        const p: Pending = { id, options, finish: (ok) => resolve(ok ? audited(id, `${id}.test`, clock.now()) : null) };
        running.push(p);
        options.signal?.addEventListener("abort", () => resolve(null), { once: true });
      });
    },
  });
  const stored = () => openBatch(ws.doc()) ?? (ws.doc().auditBatches![0] as AuditBatch);
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return { clock, ws, runner, running, asked, stored, flush };
}

describe("running a batch", () => {
  test("two at a time, fresh, in batch mode with the batch's computer choice; done with one notification", async () => {
    const r = rig(["a", "b", "c"]);
    const idle = r.runner.start("ab_1");
    expect(r.running.map((p) => p.id)).toEqual(["a", "b"]);
    expect(r.running[0]!.options).toMatchObject({ mode: "batch", fresh: true, desktop: false });
    expect(r.stored()).toMatchObject({ status: "running", startedAt: NOW });
    r.running[0]!.finish(true);
    await r.flush();
    expect(r.running.map((p) => p.id)).toEqual(["a", "b", "c"]);
    r.running[1]!.finish(true);
    r.running[2]!.finish(true);
    await idle;
    expect(r.stored()).toMatchObject({ status: "done", finishedAt: NOW, done: { a: NOW, b: NOW, c: NOW } });
    const notes = r.ws.doc().notifications;
    expect(notes).toHaveLength(1);
    expect(notes[0]).toMatchObject({ kind: "report", title: "Batch audit finished", text: "“Portmouth dentists”: 3 websites audited.", href: "/tools/audit?batch=ab_1" });
  });

  test("a failed audit stays pending and the batch pauses; a business gone meanwhile is skipped as gone", async () => {
    const r = rig(["a", "b"]);
    const idle = r.runner.start("ab_1");
    r.ws.change((doc) => {
      const { b: _gone, ...rest } = doc.businesses;
      return { ...doc, businesses: rest };
    });
    r.running[0]!.finish(false);
    r.running[1]!.finish(false);
    await idle;
    expect(r.stored()).toMatchObject({ status: "paused", skipped: { b: "gone" }, done: {} });
    expect(pendingIds(r.stored())).toEqual(["a"]);
    expect(r.ws.doc().notifications).toHaveLength(0);
    // A new run tries it again, once.
    const again = r.runner.start("ab_1");
    expect(r.asked).toEqual(["a", "b", "a"]);
    r.running[2]!.finish(true);
    await again;
    expect(r.stored().status).toBe("done");
    expect(finishedNotice(r.stored(), "en", NOW).text).toBe("“Portmouth dentists”: 1 website audited.");
  });

  test("pause stops taking ids, resume continues, cancel aborts what runs and stores the batch as cancelled", async () => {
    const r = rig(["a", "b", "c", "d"]);
    void r.runner.start("ab_1");
    r.runner.pause("ab_1");
    r.running[0]!.finish(true);
    r.running[1]!.finish(true);
    await r.flush();
    expect(r.asked).toEqual(["a", "b"]);
    expect(r.stored().status).toBe("paused");
    void r.runner.start("ab_1");
    expect(r.asked).toEqual(["a", "b", "c", "d"]);
    r.runner.cancel("ab_1");
    await r.flush();
    expect(r.running.slice(2).every((p) => p.options.signal?.aborted)).toBe(true);
    expect(r.stored()).toMatchObject({ status: "cancelled", finishedAt: NOW });
    expect(Object.keys(r.stored().done)).toEqual(["a", "b"]);
  });

  test("a batch stored as running without a live runner (after a restart) shows as paused", () => {
    const r = rig(["a"]);
    const b = { ...r.stored(), status: "running" as const };
    expect(r.runner.shownStatus(b)).toBe("paused");
    void r.runner.start("ab_1");
    expect(r.runner.shownStatus(r.stored())).toBe("running");
  });

  test("only one batch is open at a time", () => {
    const r = rig(["a"]);
    expect(openBatch(r.ws.doc())?.id).toBe("ab_1");
    r.runner.cancel("ab_1");
    expect(openBatch(r.ws.doc())).toBeNull();
  });
});
