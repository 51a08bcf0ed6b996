import { clock, withTimeLimit, type Clock } from "../../lib/clock.ts";
import { asStorageError, StorageError } from "../errors.ts";
import { type ArchiveEntry, type Backend, utf8Length } from "./backend.ts";

export const DB_NAME = "brindlemoor";
const DOCS = "workspaces";
const ARCHIVE = "archive";
const ARCHIVES_KEPT = 10;
const OPEN_LIMIT_MS = 4000;

interface DocRecord {
  id: string;
  text: string;
  bytes: number;
  savedAt: number;
}

interface ArchiveRecord extends ArchiveEntry {
  text: string;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("io: IndexedDB request failed"));
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error("io: IndexedDB transaction failed"));
    tx.onabort = () => reject(tx.error ?? new Error("io: IndexedDB transaction aborted"));
  });
}

async function guarded<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    throw asStorageError(error);
  }
}

function openDatabase(factory: IDBFactory, c: Clock): Promise<IDBDatabase> {
  const opening = new Promise<IDBDatabase>((resolve, reject) => {
    const req = factory.open(DB_NAME, 1);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(DOCS)) db.createObjectStore(DOCS, { keyPath: "id" });
      if (!db.objectStoreNames.contains(ARCHIVE)) db.createObjectStore(ARCHIVE, { keyPath: "name" });
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("IndexedDB could not be opened"));
    req.onblocked = () => reject(new Error("IndexedDB is blocked by another tab"));
  });
  return withTimeLimit(opening, OPEN_LIMIT_MS, "IndexedDB did not answer", c);
}

function archivesOf(all: ArchiveRecord[], id: string): ArchiveRecord[] {
  return all.filter((a) => a.id === id).sort((a, b) => b.savedAt - a.savedAt);
}

export async function openIndexedDbBackend(factory: IDBFactory, c: Clock = clock()): Promise<Backend> {
  const db = await openDatabase(factory, c);
  const tx = (stores: string[], mode: IDBTransactionMode) => db.transaction(stores, mode);

  const allArchives = async (): Promise<ArchiveRecord[]> =>
    (await request(tx([ARCHIVE], "readonly").objectStore(ARCHIVE).getAll())) as ArchiveRecord[];

  const saveArchive = (id: string, tag: string, text: string): Promise<ArchiveEntry> =>
    guarded(async () => {
      const t = tx([ARCHIVE], "readwrite");
      const store = t.objectStore(ARCHIVE);
      const existing = archivesOf((await request(store.getAll())) as ArchiveRecord[], id);
      let stamp = c.now();
      for (const a of existing) if (a.savedAt >= stamp) stamp = a.savedAt + 1;
      const entry: ArchiveRecord = { name: `${id}.${tag}.${stamp}`, id, tag, bytes: utf8Length(text), savedAt: stamp, text };
      store.put(entry);
      // The newest copies are kept, whatever their tags.
      for (const old of [entry, ...existing].slice(ARCHIVES_KEPT)) store.delete(old.name);
      await done(t);
      const { text: _text, ...listed } = entry;
      return listed;
    });

  return {
    kind: "indexeddb",
    location: "IndexedDB",
    encrypted: false,
    maxBytes: null,
    list: () =>
      guarded(async () => {
        const rows = (await request(tx([DOCS], "readonly").objectStore(DOCS).getAll())) as DocRecord[];
        return rows.map(({ id, bytes, savedAt }) => ({ id, bytes, savedAt }));
      }),
    read: (id) =>
      guarded(async () => {
        const row = (await request(tx([DOCS], "readonly").objectStore(DOCS).get(id))) as DocRecord | undefined;
        if (!row) return { found: false, text: "", recovered: false, bytes: 0, savedAt: 0 };
        return { found: true, text: row.text, recovered: false, bytes: row.bytes, savedAt: row.savedAt };
      }),
    write: (id, text) =>
      guarded(async () => {
        const row: DocRecord = { id, text, bytes: utf8Length(text), savedAt: c.now() };
        const t = tx([DOCS], "readwrite");
        t.objectStore(DOCS).put(row);
        await done(t);
        return { bytes: row.bytes, savedAt: row.savedAt };
      }),
    archives: {
      save: saveArchive,
      list: (id) =>
        guarded(async () => archivesOf(await allArchives(), id).map(({ text: _text, ...listed }) => listed)),
      read: (name) =>
        guarded(async () => {
          const row = (await request(tx([ARCHIVE], "readonly").objectStore(ARCHIVE).get(name))) as ArchiveRecord | undefined;
          if (!row) throw new StorageError("invalid", "unknown archive");
          return row.text;
        }),
    },
    remove: (id) =>
      guarded(async () => {
        // The document goes to the archive first, so a removal can be undone by hand.
        const row = (await request(tx([DOCS], "readonly").objectStore(DOCS).get(id))) as DocRecord | undefined;
        if (row) await saveArchive(id, "deleted", row.text);
        const t = tx([DOCS], "readwrite");
        t.objectStore(DOCS).delete(id);
        await done(t);
      }),
  };
}
