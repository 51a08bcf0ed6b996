import { forPlatform } from "../../src/i18n/i18n.ts";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, test } from "vitest";
import { setClock } from "../../src/lib/clock.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { LOCAL_DOC_PREFIX } from "../../src/store/backends/localstorage.ts";
import { NOTICES, UNSAVED_REASONS } from "../../src/store/notices.ts";
import { RECORD_ID } from "../../src/store/storage-record.ts";
import { WorkspaceStore, type StorageEnv } from "../../src/store/workspace.ts";
import { validDoc } from "./doc-fixtures.ts";
import { FakeHost } from "./fake-host.ts";
import { MemoryStorage } from "./memory-storage.ts";

const ID = "ws_main_abcde";
const DEFS = JSON.stringify([{ def: { id: ID, name: "Main" } }]);

interface Opened {
  store: WorkspaceStore;
  clock: FakeClock;
  host: FakeHost;
  local: MemoryStorage;
  logs: string[];
}

async function open(setup: (o: Omit<Opened, "store">) => void = () => {}, env: Partial<StorageEnv> = {}): Promise<Opened> {
  const clock = new FakeClock();
  setClock(clock);
  const host = new FakeHost();
  const local = new MemoryStorage();
  local.setItem("brindlemoor:workspaces", DEFS);
  local.setItem("brindlemoor:workspace", ID);
  const logs: string[] = [];
  setup({ clock, host, local, logs });
  const store = new WorkspaceStore({
    host: host.api(),
    clock,
    local,
    indexedDB: new IDBFactory(),
    embed: false,
    lang: () => "en",
    log: (m) => logs.push(m),
    ...env,
  });
  const opening = store.open();
  await clock.advance(10);
  await opening;
  return { store, clock, host, local, logs };
}

const titles = (o: Opened) => o.store.doc.notifications.map((n) => n.title);
const docWrites = (o: Opened) => o.host.writes.filter((w) => w.id === ID);

describe("opening a workspace from the host store", () => {
  test("a saved document opens unchanged and is not written back", async () => {
    const o = await open(({ host }) => host.docs.set(ID, JSON.stringify(validDoc(ID))));
    expect(o.store.status.value).toMatchObject({ ready: true, kind: "file", location: "/data/workspaces", encrypted: true, maxBytes: 67_108_864 });
    expect(o.store.doc.workspace.name).toBe("Main");
    await o.clock.advance(10_000);
    expect(docWrites(o)).toEqual([]);
  });

  test.each([
    ["version 104", JSON.stringify(validDoc(ID, { version: 104 })), "format-104", NOTICES.stale.title],
    ["version x", JSON.stringify(validDoc(ID, { version: "x" })), "format-unknown", NOTICES.stale.title],
    ["broken text", '{"version":105,', "damaged", NOTICES.corrupt.title],
  ])("%s is archived as %s and the workspace starts empty with a notice", async (_n, text, tag, title) => {
    const o = await open(({ host }) => host.docs.set(ID, text));
    expect(o.host.archives.map((a) => [a.id, a.tag, a.text])).toEqual([[ID, tag, text]]);
    expect(o.store.status.value.archived).toBe(tag);
    expect(titles(o)).toEqual([title]);
    const notice = o.store.doc.notifications[0]!;
    expect(notice).toMatchObject({ kind: "system", tone: "danger", read: false, href: "/settings/data" });
    expect(notice.id).toMatch(/^ntf_/);
    await o.clock.advance(1000);
    expect(JSON.parse(docWrites(o)[0]!.text).notifications[0].title).toBe(title);
  });

  test("when the copy cannot be kept the workspace is blocked and never written", async () => {
    const o = await open(({ host }) => {
      host.docs.set(ID, JSON.stringify(validDoc(ID, { version: 104 })));
      host.archiveFailure = "disk_full: the disk is full";
    });
    expect(o.store.status.value).toMatchObject({ blocked: true, blockedWhy: "no-copy", error: "disk_full" });
    expect(titles(o)).toEqual([NOTICES.noCopy.title]);
    o.store.change((d) => ({ ...d, workspace: { ...d.workspace, name: "edited" } }));
    await o.clock.advance(200_000);
    await o.store.flush();
    expect(docWrites(o)).toEqual([]);
  });

  test.each([
    ["locked", "locked: main.json was encrypted for another user", NOTICES.locked],
    ["io", "io: can't read main.json", NOTICES.unreadable],
    ["a non-store failure", "something odd", NOTICES.unreadable],
  ])("a %s read blocks the workspace with its notice; nothing is ever written", async (_n, failure, notice) => {
    const o = await open(({ host }) => host.readFailure.set(ID, failure));
    expect(o.store.status.value).toMatchObject({ blocked: true, blockedWhy: "unreadable" });
    // The notice reads as this platform words it (the tests run where Windows is not named).
    expect(o.store.doc.notifications.map((n) => [n.title, n.text])).toEqual([[forPlatform(notice.title), forPlatform(notice.text)]]);
    o.store.change((d) => ({ ...d, scans: [{ id: "sc_1" }] }));
    await o.clock.advance(200_000);
    o.host.emit("store:flush");
    await o.clock.advance(6000);
    expect(o.host.closeAnswers).toEqual([""]);
    expect(docWrites(o)).toEqual([]);
  });

  test("a corrupt read starts the workspace again with the damaged-file notice", async () => {
    const o = await open(({ host }) => host.readFailure.set(ID, "corrupt: main.json and its previous version can't be read as JSON"));
    expect(o.store.status.value).toMatchObject({ blocked: false, archived: "damaged-file" });
    expect(titles(o)).toEqual([NOTICES.damagedFile.title]);
    await o.clock.advance(1000);
    expect(docWrites(o)).toHaveLength(1);
  });

  test("a recovered read keeps the document and adds the previous-save notice", async () => {
    const o = await open(({ host }) => {
      host.docs.set(ID, JSON.stringify(validDoc(ID, { scans: [{ id: "sc_1" }] })));
      host.recovered.add(ID);
    });
    expect(o.store.status.value.recovered).toBe(true);
    expect(o.store.doc.scans).toEqual([{ id: "sc_1" }]);
    expect(titles(o)).toEqual([NOTICES.recovered.title]);
  });

  test.each([
    ["disk_full", UNSAVED_REASONS.noRoom],
    ["timeout", UNSAVED_REASONS.failing],
    ["", UNSAVED_REASONS.failing],
  ])("an unsaved-at-close note %j gives the unsaved notice", async (code, reason) => {
    const o = await open(({ host }) => {
      host.docs.set(ID, JSON.stringify(validDoc(ID)));
      host.unsavedAtClose = { at: 5, error: code };
    });
    expect(o.store.doc.notifications.map((n) => [n.title, n.text])).toEqual([
      [NOTICES.unsaved.title, `${reason} This is the last version that was saved.`],
    ]);
  });

  test("a document of 30 million three-byte characters is refused before the host, and tried again 120 s later", async () => {
    const o = await open(({ host }) => host.docs.set(ID, JSON.stringify(validDoc(ID))));
    const big = "€".repeat(30_000_000);
    o.store.change((d) => ({ ...d, workspace: { ...d.workspace, name: big } }));
    await o.clock.advance(1000);
    expect(o.store.status.value.error).toBe("too_large");
    expect(docWrites(o)).toEqual([]);
    expect(JSON.parse(o.local.getItem("brindlemoor:storage:unsaved")!)[ID].code).toBe("too_large");
    const failures = () => o.logs.filter((m) => m === `[storage] saving workspace ${ID} failed`).length;
    expect(failures()).toBe(1);
    await o.clock.advance(119_000);
    expect(failures()).toBe(1);
    await o.clock.advance(1000);
    expect(failures()).toBe(2);
    o.store.change((d) => ({ ...d, workspace: { ...d.workspace, name: "small again" } }));
    await o.clock.advance(4000);
    expect(docWrites(o)).toHaveLength(1);
    expect(o.local.getItem("brindlemoor:storage:unsaved")).toBe("{}");
  }, 60_000);

  test("store:flush is answered through StoreCloseReady, also while storage is still opening", async () => {
    const clock = new FakeClock();
    setClock(clock);
    const host = new FakeHost();
    let release!: () => void;
    host.docs.set(ID, JSON.stringify(validDoc(ID)));
    const api = host.api();
    const slowOpen = api.StoreOpen!;
    api.StoreOpen = () => new Promise((ok) => (release = () => ok(slowOpen())));
    const store = new WorkspaceStore({ host: api, clock, local: new MemoryStorage(), indexedDB: null, embed: false, lang: () => "en", log: () => {} });
    void store.open();
    expect(host.listenerCount("store:flush")).toBe(1);
    host.emit("store:flush");
    await clock.advance(100);
    expect(host.closeAnswers).toEqual([""]);
    release();
  });

  test("a StoreOpen failure falls back to IndexedDB and remembers the code", async () => {
    const o = await open(({ host, local }) => {
      host.openFailure = "io: can't create the data folder";
      local.setItem(LOCAL_DOC_PREFIX + ID, JSON.stringify(validDoc(ID)));
    });
    expect(o.logs).toContain("[storage] the Windows app store failed to open; using browser storage");
    expect(o.store.status.value).toMatchObject({ kind: "indexeddb", fellBack: "io" });
    expect(o.store.doc.workspace.id).toBe(ID);
  });

  test("without IndexedDB local storage is used", async () => {
    const o = await open(undefined, { host: null, indexedDB: null });
    expect(o.logs).toContain("[storage] IndexedDB unavailable; using localStorage");
    expect(o.store.status.value.kind).toBe("localstorage");
  });
});

describe("the storage record and the copy from local storage", () => {
  test("local documents are copied once, kept when present, and never deleted", async () => {
    const o = await open(({ host, local }) => {
      local.setItem(LOCAL_DOC_PREFIX + ID, JSON.stringify(validDoc(ID)));
      local.setItem(LOCAL_DOC_PREFIX + "ws_old_11111", JSON.stringify(validDoc("ws_old_11111")));
      host.docs.set("ws_old_11111", JSON.stringify(validDoc("ws_old_11111")));
    });
    const record = JSON.parse(o.host.docs.get(RECORD_ID)!);
    expect(record.migrated[ID].how).toBe("copied");
    expect(record.migrated.ws_old_11111.how).toBe("kept");
    expect(o.host.docs.get(ID)).toBe(o.local.getItem(LOCAL_DOC_PREFIX + ID));
    expect(o.local.getItem(LOCAL_DOC_PREFIX + ID)).not.toBeNull();
    expect(o.store.definitions.value.map((d) => d.def.id).sort()).toEqual([ID, "ws_old_11111"]);
  });

  test("a copy that does not read back the same stays in local storage and is recorded as a mismatch", async () => {
    const o = await open(({ host, local }) => {
      local.setItem(LOCAL_DOC_PREFIX + ID, JSON.stringify(validDoc(ID)));
      const api = host.api();
      host.api = () => ({ ...api, StoreRead: async (id) => ({ ...(await api.StoreRead!(id)), data: id === ID ? "{}" : (await api.StoreRead!(id)).data }) });
    });
    const record = JSON.parse(o.host.docs.get(RECORD_ID)!);
    expect(Object.keys(record.mismatch)).toEqual([ID]);
    expect(record.migrated[ID]).toBeUndefined();
    o.store.change((d) => ({ ...d, scans: [{ id: "sc_1" }] }));
    await o.clock.advance(1000);
    expect(JSON.parse(o.local.getItem(LOCAL_DOC_PREFIX + ID)!).scans).toEqual([{ id: "sc_1" }]);
  });

  test("a damaged record is archived and replaced; if its copy fails nothing is moved or rewritten", async () => {
    const ok = await open(({ host }) => host.docs.set(RECORD_ID, "{broken"));
    expect(ok.host.archives.map((a) => [a.id, a.tag])).toEqual([[RECORD_ID, "damaged"]]);
    expect(JSON.parse(ok.host.docs.get(RECORD_ID)!).v).toBe(1);

    const bad = await open(({ host, local }) => {
      host.docs.set(RECORD_ID, "{broken");
      host.archiveFailure = "io: can't create the archive folder";
      local.setItem(LOCAL_DOC_PREFIX + "ws_loc_22222", JSON.stringify(validDoc("ws_loc_22222")));
    });
    expect(bad.store.status.value.metaUnreadable).toBe(true);
    expect(bad.host.docs.get(RECORD_ID)).toBe("{broken");
    expect(bad.host.docs.has("ws_loc_22222")).toBe(false);
  });
});

describe("workspace operations", () => {
  test("creating, switching and removing", async () => {
    const o = await open(({ host }) => host.docs.set(ID, JSON.stringify(validDoc(ID))));
    const id = await o.store.create("Café du Port!");
    expect(id).toMatch(/^ws_cafe-du-port_[0-9a-z]{5}$/);
    expect(JSON.parse(o.host.docs.get(id)!).workspace).toEqual({ id, name: "Café du Port!" });
    expect(o.local.getItem("brindlemoor:workspace")).toBe(id);
    await o.store.switchTo(ID);
    expect(o.store.current.value.id).toBe(ID);
    await o.store.remove(id);
    expect(o.host.docs.has(id)).toBe(false);
    expect(o.store.definitions.value.map((d) => d.def.id)).toEqual([ID]);
    await expect(o.store.remove("_storage")).rejects.toMatchObject({ code: "invalid" });
  });

  test("one account's workspaces: the others are hidden and left, a new one joins the list", async () => {
    const o = await open(({ host }) => host.docs.set(ID, JSON.stringify(validDoc(ID))));
    await o.store.showOnly(["ws_gone_00000"]);
    expect(o.store.current.value.id).toBe("_none");
    expect(o.store.visibleDefinitions()).toEqual([]);
    const id = await o.store.create("Ann's", { city: "Lyon", owner: { name: "Ann", email: "ann@example.com" } });
    expect(o.store.visible.value).toEqual([id]);
    expect(o.store.definitions.value.find((d) => d.def.id === id)).toMatchObject({ def: { name: "Ann's", city: "Lyon" }, owner: { email: "ann@example.com" } });
    await o.store.showOnly([ID, id]);
    expect(o.store.current.value.id).toBe(id);
    await o.store.showOnly([ID]);
    expect(o.store.current.value.id).toBe(ID);
  });

  test("a change before storage is ready is kept in memory and logged once", async () => {
    const clock = new FakeClock();
    const logs: string[] = [];
    const store = new WorkspaceStore({ host: null, clock, local: new MemoryStorage(), indexedDB: null, embed: false, lang: () => "en", log: (m) => logs.push(m) });
    store.change((d) => ({ ...d, seq: 1 }));
    store.change((d) => ({ ...d, seq: 2 }));
    expect(store.doc.seq).toBe(2);
    expect(logs).toEqual(["[storage] a change was made before the workspace finished loading; it will be replaced when it does"]);
  });

  test("a restore keeps the current version first", async () => {
    const o = await open(({ host }) => host.docs.set(ID, JSON.stringify(validDoc(ID))));
    await o.store.replace(validDoc(ID, { scans: [{ id: "restored" }] }), "before-restore");
    expect(o.host.archives.map((a) => a.tag)).toEqual(["before-restore"]);
    expect(JSON.parse(o.host.docs.get(ID)!).scans).toEqual([{ id: "restored" }]);
    await expect(o.store.replace({ version: 105 }, "before-restore")).rejects.toMatchObject({ code: "invalid" });
  });
});
