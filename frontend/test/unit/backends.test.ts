import { IDBFactory } from "fake-indexeddb";
import { describe, expect, test } from "vitest";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { overSizeLimit } from "../../src/store/backends/file.ts";
import { openIndexedDbBackend } from "../../src/store/backends/indexeddb.ts";
import { localStorageBackend } from "../../src/store/backends/localstorage.ts";
import { refusingBackend } from "../../src/store/backends/memory.ts";
import { newWorkspaceId, workspaceSlug } from "../../src/store/workspace-id.ts";
import { MemoryStorage } from "./memory-storage.ts";

describe("IndexedDB backend", () => {
  test("archives get rising stamps within one millisecond and only the newest 10 are kept", async () => {
    const clock = new FakeClock(1000);
    const db = await openIndexedDbBackend(new IDBFactory(), clock);
    const names: string[] = [];
    for (let i = 0; i < 12; i++) names.push((await db.archives!.save("w", i % 2 ? "format-104" : "damaged", `text ${i}`)).name);
    expect(names.slice(0, 3)).toEqual(["w.damaged.1000", "w.format-104.1001", "w.damaged.1002"]);
    const kept = await db.archives!.list("w");
    expect(kept).toHaveLength(10);
    expect(kept[0]!.name).toBe("w.format-104.1011");
    expect(await db.archives!.read("w.damaged.1002")).toBe("text 2");
    await expect(db.archives!.read("w.damaged.1000")).rejects.toMatchObject({ code: "invalid" });
  });

  test("write, read, list and remove (which keeps a copy)", async () => {
    const db = await openIndexedDbBackend(new IDBFactory(), new FakeClock());
    await db.write("w", '{"a":"é"}');
    expect(await db.read("w")).toMatchObject({ found: true, text: '{"a":"é"}', bytes: 10 });
    expect((await db.list()).map((e) => e.id)).toEqual(["w"]);
    await db.remove!("w");
    expect((await db.read("w")).found).toBe(false);
    expect((await db.archives!.list("w")).map((a) => a.tag)).toEqual(["deleted"]);
  });

  test("a database that never opens is given up after 4 s", async () => {
    const clock = new FakeClock();
    const silent = { open: () => ({}) } as unknown as IDBFactory;
    const opening = openIndexedDbBackend(silent, clock);
    const failed = expect(opening).rejects.toThrow("IndexedDB did not answer");
    await clock.advance(4000);
    await failed;
  });
});

describe("size limits", () => {
  test.each([
    ["ASCII at the limit", "a".repeat(1000), 1000, false],
    ["ASCII one over", "a".repeat(1001), 1000, true],
    ["three-byte text under a third", "€".repeat(333), 1000, false],
    ["three-byte text over a third and over in UTF-8", "€".repeat(334), 1000, true],
    ["two-byte text over a third but within the limit", "é".repeat(500), 1000, false],
  ])("%s", (_n, text, limit, over) => {
    expect(overSizeLimit(text, limit)).toBe(over);
  });

  test("local storage refuses what would not fit, and a blocked browser refuses every write", async () => {
    const ls = localStorageBackend(new MemoryStorage());
    await expect(ls.write("w", "x".repeat(2_621_441))).rejects.toMatchObject({ code: "too_large" });
    const full = new MemoryStorage(10);
    await expect(localStorageBackend(full).write("w", "x".repeat(100))).rejects.toMatchObject({ code: "quota" });
    await expect(refusingBackend().write("w", "{}")).rejects.toMatchObject({ code: "unavailable", message: "this browser blocks storage for this page" });
  });
});

describe("workspace ids", () => {
  test.each([
    ["Café du Port", "cafe-du-port"],
    ["  --Hello,   World!--  ", "hello-world"],
    ["Ünïcödé Straße Bäckerei und Konditorei", "unicode-stra-e-backerei-"],
    ["日本", "workspace"],
    ["", "workspace"],
  ])("%j → %s", (name, slug) => {
    expect(workspaceSlug(name)).toBe(slug);
  });

  test("the id ends with the last five base-36 digits of the time and never repeats a taken one", () => {
    const now = 1_700_000_000_000;
    const id = newWorkspaceId("Main", now);
    expect(id).toBe(`ws_main_${now.toString(36).slice(-5)}`);
    expect(newWorkspaceId("Main", now, (x) => x === id)).toBe(`ws_main_${(now + 1).toString(36).slice(-5)}`);
  });
});
