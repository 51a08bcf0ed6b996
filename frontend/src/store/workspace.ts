import { signal, type Signal } from "@preact/signals";
import type { InjectedHost } from "../bridge/contract.ts";
import { methods, subscribe } from "../bridge/host.ts";
import type { Lang } from "../i18n/i18n.ts";
import type { Clock } from "../lib/clock.ts";
import type { ArchiveEntry, Backend, BackendKind } from "./backends/backend.ts";
import { isInternalId } from "./backends/backend.ts";
import { hasFileStore, openFileBackend } from "./backends/file.ts";
import { openIndexedDbBackend } from "./backends/indexeddb.ts";
import { LOCAL_DOC_PREFIX, localDocIds, localStorageBackend } from "./backends/localstorage.ts";
import { memoryBackend, refusingBackend } from "./backends/memory.ts";
import { brandingJson, brandingOf, mergeBranding, type Branding, type BrandingChange } from "./branding.ts";
import { archiveTagFor, checkDocument, checkText } from "./check.ts";
import { answerClose } from "./close-handshake.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "./document.ts";
import { StorageError, storageCode } from "./errors.ts";
import {
  localArchives, readCurrentId, readDefinitions, readUnsaved, removeLocalKeys, saveLocalArchive,
  writeCurrentId, writeDefinitions, writeUnsaved, type Definition, type LocalArchive,
} from "./local-keys.ts";
import { makeNotice, NOTICES, retranslate, unsavedReason, withNotice, type NoticeText } from "./notices.ts";
import { SaveScheduler, type FlushResult, type SaveOutcome } from "./scheduler.ts";
import { Serialiser } from "./serialise.ts";
import { newRecord, parseRecord, RECORD_ID, type StorageRecord } from "./storage-record.ts";
import { newWorkspaceId } from "./workspace-id.ts";

export const NONE = "_none";
const DEFINITIONS_ADDED_AT_MOST = 50;
const HAND_OVER_FLUSHES = 3;

export interface StorageStatus {
  ready: boolean;
  kind: BackendKind | null;
  location: string;
  encrypted: boolean;
  maxBytes: number | null;
  error: string | null;
  blocked: boolean;
  blockedWhy: "unreadable" | "no-copy" | null;
  saving: boolean;
  savedAt: number | null;
  bytes: number | null;
  recovered: boolean;
  archived: string | null;
  fellBack: string | null;
  migrated: number;
  otherUnsaved: string[];
  metaUnreadable: boolean;
  persisted: boolean | null;
  closed: boolean;
}

function initialStatus(): StorageStatus {
  return {
    ready: false, kind: null, location: "", encrypted: false, maxBytes: null, error: null, blocked: false,
    blockedWhy: null, saving: false, savedAt: null, bytes: null, recovered: false, archived: null,
    fellBack: null, migrated: 0, otherUnsaved: [], metaUnreadable: false, persisted: null, closed: false,
  };
}

export interface StorageEnv {
  host: InjectedHost | null;
  clock: Clock;
  /** Browser local storage, or null when the browser refuses it. */
  local: Storage | null;
  indexedDB: IDBFactory | null;
  /** The embedded preview keeps everything in memory. */
  embed: boolean;
  lang(): Lang;
  log(message: string): void;
  /** Asks the browser to keep this site's storage (web only). */
  persist?: () => Promise<boolean>;
  /** Offers a text to the user as a file. */
  download?: (fileName: string, text: string) => void;
}

export interface Current {
  id: string;
  doc: WorkspaceDoc;
  blocked: boolean;
}

export interface ArchiveListing {
  stored: ArchiveEntry[];
  local: LocalArchive[];
}

/**
 * The workspace the interface works on and everything that keeps it: the
 * backend choice, the storage record, opening with its notices, the save
 * scheduler, switching, creating, restoring and removing workspaces.
 */
export class WorkspaceStore {
  readonly current: Signal<Current>;
  readonly status = signal<StorageStatus>(initialStatus());
  readonly definitions = signal<Definition[]>([]);
  /** The ids the signed-in account may see; null shows every workspace. */
  readonly visible = signal<readonly string[] | null>(null);

  private main: Backend | null = null;
  private localBackend: Backend | null = null;
  /** Ids whose documents stay in local storage this session. */
  private localOnly = new Set<string>();
  private record: StorageRecord | null = null;
  private recordUsable = false;
  private closeCode: string | null = null;
  private loggedEarlyChange = false;
  /** The document as read at open; anything else at the end of opening needs saving. */
  private loadedDoc: WorkspaceDoc | null = null;
  private readonly serialiser = new Serialiser();
  readonly scheduler: SaveScheduler;

  constructor(private readonly env: StorageEnv) {
    this.current = signal<Current>({ id: NONE, doc: freezeNew(emptyDocument(NONE, "", env.lang())), blocked: false });
    this.scheduler = new SaveScheduler({
      clock: env.clock,
      ready: () => this.status.value.ready && !this.status.value.closed,
      current: () => this.current.value,
      serialise: (doc) => this.serialiser.serialise(doc),
      write: (id, text) => this.backendFor(id).write(id, text),
      onSaving: (id) => {
        if (id === this.current.value.id) this.patchStatus({ saving: true });
      },
      onOutcome: (id, outcome) => this.recordOutcome(id, outcome),
      log: env.log,
    });
  }

  get doc(): WorkspaceDoc {
    return this.current.value.doc;
  }

  serialise(doc: WorkspaceDoc): string {
    return this.serialiser.serialise(doc);
  }

  // ---- Opening ------------------------------------------------------------

  /** Opens storage once at start-up, then the current workspace. Never throws. */
  async open(): Promise<void> {
    const { host } = this.env;
    if (hasFileStore(host)) {
      // Subscribed before anything else, so a close during start-up is still answered.
      subscribe(host, "store:flush", () => void this.answerClose());
    }
    try {
      await this.chooseBackend();
      const main = this.main!;
      if (main.kind === "file" || main.kind === "indexeddb") {
        await this.loadRecord(main);
        if (this.recordUsable) await this.migrateLocalDocuments(main);
        else await this.keepLocalOnlyDocumentsLocal(main);
      }
      await this.mergeDefinitions();
      const remembered = readCurrentId(this.env.local);
      const known = this.definitions.value.map((d) => d.def.id);
      const id = remembered && known.includes(remembered) ? remembered : (known[0] ?? NONE);
      await this.openWorkspace(id);
      this.applyUnsavedNotice();
      this.patchStatus({ ready: true });
      if (this.current.value.doc !== this.loadedDoc) this.scheduler.changed();
      if (!host && this.env.persist) {
        this.env.persist().then(
          (persisted) => this.patchStatus({ persisted }),
          () => this.patchStatus({ persisted: false }),
        );
      }
    } catch (error) {
      this.env.log("[storage] startup failed");
      if (!this.main) this.main = refusingBackend();
      const id = readCurrentId(this.env.local) ?? NONE;
      this.block(id === "" ? NONE : id, storageCode(error), "unreadable");
      this.patchStatus({ ready: true });
    }
  }

  private async chooseBackend(): Promise<void> {
    const { env } = this;
    if (env.local) this.localBackend = localStorageBackend(env.local);
    if (env.embed) {
      this.main = memoryBackend();
    } else {
      if (env.host && hasFileStore(env.host)) {
        try {
          const file = await openFileBackend(env.host);
          this.main = file;
          const note = file.info.unsavedAtClose;
          if (note) this.closeCode = note.error || "io";
        } catch (error) {
          env.log("[storage] the Windows app store failed to open; using browser storage");
          this.patchStatus({ fellBack: storageCode(error) });
        }
      }
      if (!this.main) {
        try {
          if (!env.indexedDB) throw new StorageError("unavailable", "no IndexedDB");
          this.main = await openIndexedDbBackend(env.indexedDB, env.clock);
        } catch {
          env.log("[storage] IndexedDB unavailable; using localStorage");
        }
      }
      if (!this.main) this.main = this.localBackend ?? refusingBackend();
    }
    const m = this.main;
    this.patchStatus({ kind: m.kind, location: m.location, encrypted: m.encrypted, maxBytes: m.maxBytes });
  }

  private async loadRecord(main: Backend): Promise<void> {
    let text: string;
    try {
      const read = await main.read(RECORD_ID);
      if (!read.found) {
        this.record = newRecord();
        this.recordUsable = true;
        return;
      }
      text = read.text;
    } catch {
      this.markRecordUnreadable();
      return;
    }
    const parsed = parseRecord(text);
    if (parsed) {
      this.record = parsed;
      this.recordUsable = true;
      return;
    }
    try {
      if (!main.archives) throw new StorageError("unavailable", "no room for copies here");
      await main.archives.save(RECORD_ID, "damaged", text);
      this.record = newRecord();
      this.recordUsable = true;
      await this.writeRecord();
    } catch {
      this.markRecordUnreadable();
    }
  }

  private markRecordUnreadable(): void {
    // Without a record nothing may be moved or rewritten: the record is what
    // says which local copies were already taken over.
    this.env.log("[storage] the storage record can't be read; nothing is moved this session");
    this.record = null;
    this.recordUsable = false;
    this.patchStatus({ metaUnreadable: true });
  }

  private async writeRecord(): Promise<void> {
    if (!this.recordUsable || !this.record || !this.main) return;
    try {
      await this.main.write(RECORD_ID, JSON.stringify(this.record));
    } catch {
      this.env.log("[storage] the storage record couldn't be saved");
    }
  }

  private async storedIds(backend: Backend): Promise<Set<string>> {
    try {
      return new Set((await backend.list()).map((e) => e.id).filter((id) => !isInternalId(id)));
    } catch {
      return new Set();
    }
  }

  private async migrateLocalDocuments(main: Backend): Promise<void> {
    const local = this.env.local;
    const record = this.record!;
    if (!local) return;
    const present = await this.storedIds(main);
    let ids: string[];
    try {
      ids = localDocIds(local);
    } catch {
      return;
    }
    for (const id of ids) {
      const mismatch = Object.prototype.hasOwnProperty.call(record.mismatch, id);
      if (Object.prototype.hasOwnProperty.call(record.migrated, id) && !mismatch) continue;
      const text = local.getItem(LOCAL_DOC_PREFIX + id);
      if (text === null) continue;
      const at = this.env.clock.now();
      if (!mismatch && present.has(id)) {
        record.migrated[id] = { at, chars: text.length, how: "kept" };
      } else {
        let same = false;
        try {
          await main.write(id, text);
          const back = await main.read(id);
          same = back.found && back.text === text;
        } catch {
          same = false;
        }
        if (same) {
          record.migrated[id] = { at, chars: text.length, how: "copied" };
          delete record.mismatch[id];
        } else {
          record.mismatch[id] = at;
          this.localOnly.add(id);
        }
      }
      await this.writeRecord();
    }
    this.patchStatus({ migrated: Object.keys(record.migrated).length });
  }

  private async keepLocalOnlyDocumentsLocal(main: Backend): Promise<void> {
    if (!this.env.local) return;
    const present = await this.storedIds(main);
    try {
      for (const id of localDocIds(this.env.local)) if (!present.has(id)) this.localOnly.add(id);
    } catch {
      // Unreadable local storage holds nothing to keep.
    }
  }

  private async mergeDefinitions(): Promise<void> {
    const merged: Definition[] = [];
    const seen = new Set<string>();
    let changed = false;
    const add = (d: Definition) => {
      if (seen.has(d.def.id) || isInternalId(d.def.id)) return;
      seen.add(d.def.id);
      merged.push(d);
    };
    for (const d of this.record?.custom ?? []) add(d);
    for (const d of readDefinitions(this.env.local)) {
      if (!seen.has(d.def.id)) changed = true;
      add(d);
    }
    const stored = [...(await this.storedIds(this.main!)), ...this.localOnly];
    let added = 0;
    for (const id of stored) {
      if (seen.has(id) || added >= DEFINITIONS_ADDED_AT_MOST) continue;
      try {
        const read = await this.backendFor(id).read(id);
        const ws = read.found ? (JSON.parse(read.text) as { workspace?: unknown }).workspace : undefined;
        if (typeof ws === "object" && ws !== null) {
          const name = (ws as { name?: unknown }).name;
          add({ def: { id, name: typeof name === "string" && name ? name : id } });
          added++;
          changed = true;
        }
      } catch {
        // An unreadable document gets no definition; it stays where it is.
      }
    }
    this.definitions.value = merged;
    if (changed) await this.saveDefinitions();
  }

  private async saveDefinitions(): Promise<void> {
    writeDefinitions(this.env.local, this.definitions.value);
    if (this.record && this.recordUsable) {
      this.record.custom = this.definitions.value;
      await this.writeRecord();
    }
  }

  private backendFor(id: string): Backend {
    if (this.localOnly.has(id) && this.localBackend) return this.localBackend;
    return this.main ?? refusingBackend();
  }

  private nameOf(id: string): string {
    return this.definitions.value.find((d) => d.def.id === id)?.def.name ?? "";
  }

  private notice(text: NoticeText, args: string[] = []) {
    return makeNotice(this.env.lang(), text, this.env.clock.now(), args);
  }

  /** Opens a workspace from its backend, or from `text` when a save for it is still waiting. */
  private async openWorkspace(id: string, text?: string): Promise<void> {
    const lang = this.env.lang();
    this.patchStatus({ blocked: false, blockedWhy: null, error: null, recovered: false, archived: null, savedAt: null, bytes: null });
    if (id === NONE) {
      this.install(id, emptyDocument(NONE, "", lang), false);
      return;
    }
    let found = false;
    let recovered = false;
    let stored = "";
    if (text !== undefined) {
      found = true;
      stored = text;
    } else {
      try {
        const read = await this.backendFor(id).read(id);
        found = read.found;
        recovered = read.recovered;
        stored = read.text;
        if (found) this.patchStatus({ savedAt: read.savedAt || null, bytes: read.bytes });
      } catch (error) {
        const code = storageCode(error);
        if (code === "corrupt") {
          const doc = withNotice(emptyDocument(id, this.nameOf(id), lang), this.notice(NOTICES.damagedFile));
          this.patchStatus({ archived: "damaged-file" });
          this.install(id, doc, true);
        } else {
          this.block(id, code, "unreadable");
        }
        return;
      }
    }
    const check = found ? checkText(stored) : { kind: "missing" as const };
    if (check.kind === "missing") {
      this.install(id, emptyDocument(id, this.nameOf(id), lang), true);
      return;
    }
    if (check.kind === "stale" || check.kind === "corrupt") {
      const tag = archiveTagFor(check);
      try {
        await this.keepCopy(id, tag, stored);
      } catch (error) {
        this.block(id, storageCode(error), "no-copy");
        return;
      }
      const notice = check.kind === "stale" ? NOTICES.stale : NOTICES.corrupt;
      this.patchStatus({ archived: tag });
      this.install(id, withNotice(emptyDocument(id, this.nameOf(id), lang), this.notice(notice)), true);
      return;
    }
    let doc = check.doc;
    let changed = false;
    if (recovered) {
      doc = withNotice(doc, this.notice(NOTICES.recovered));
      this.patchStatus({ recovered: true });
      changed = true;
    }
    if (doc.lang !== lang) {
      doc = retranslate(doc, lang);
      changed = true;
    }
    this.install(id, doc, changed);
  }

  /** Shows a fresh document with one notice; nothing is saved for it until restart. */
  private block(id: string, code: string, why: "unreadable" | "no-copy"): void {
    const text = why === "no-copy" ? NOTICES.noCopy : code === "locked" ? NOTICES.locked : NOTICES.unreadable;
    const doc = withNotice(emptyDocument(id, this.nameOf(id), this.env.lang()), this.notice(text));
    this.current.value = { id, doc: freezeNew(doc), blocked: true };
    this.loadedDoc = this.current.value.doc;
    this.patchStatus({ blocked: true, blockedWhy: why, error: code });
  }

  private install(id: string, doc: WorkspaceDoc, changed: boolean): void {
    freezeNew(doc);
    this.current.value = { id, doc, blocked: false };
    this.loadedDoc = changed ? null : doc;
    if (!changed) this.scheduler.markStored(id, doc);
    else if (this.status.value.ready) this.scheduler.changed();
  }

  private async keepCopy(id: string, tag: string, text: string): Promise<void> {
    const backend = this.backendFor(id);
    if (backend.archives) {
      await backend.archives.save(id, tag, text);
      return;
    }
    if (!this.env.local) throw new StorageError("unavailable", "no room for copies here");
    saveLocalArchive(this.env.local, id, tag, text, this.env.clock.now());
  }

  private applyUnsavedNotice(): void {
    const { id, blocked } = this.current.value;
    const unsaved = readUnsaved(this.env.local);
    this.patchStatus({ otherUnsaved: Object.keys(unsaved).filter((other) => other !== id) });
    if (blocked || id === NONE) return;
    const code = unsaved[id]?.code ?? this.closeCode;
    if (code === null) return;
    const doc = withNotice(this.current.value.doc, this.notice(NOTICES.unsaved, [unsavedReason(code)]));
    this.current.value = { ...this.current.value, doc: freezeNew(doc) };
  }

  // ---- Changing and saving -----------------------------------------------------

  /** Replaces the current document with a new version and schedules its save. */
  change(update: (doc: WorkspaceDoc) => WorkspaceDoc): void {
    const cur = this.current.value;
    const next = update(cur.doc);
    if (next === cur.doc) return;
    freezeNew(next);
    this.current.value = { ...cur, doc: next };
    if (!this.status.value.ready) {
      if (!this.loggedEarlyChange) {
        this.loggedEarlyChange = true;
        this.env.log("[storage] a change was made before the workspace finished loading; it will be replaced when it does");
      }
      return;
    }
    this.scheduler.changed();
  }

  flush(): Promise<FlushResult> {
    return this.scheduler.flush();
  }

  private recordOutcome(id: string, outcome: SaveOutcome): void {
    const unsaved = readUnsaved(this.env.local);
    if (outcome.ok) delete unsaved[id];
    else unsaved[id] = { at: this.env.clock.now(), code: outcome.code };
    writeUnsaved(this.env.local, unsaved);
    const otherUnsaved = Object.keys(unsaved).filter((other) => other !== this.current.value.id);
    if (id !== this.current.value.id) {
      this.patchStatus({ otherUnsaved });
      return;
    }
    if (outcome.ok) this.patchStatus({ saving: false, error: null, savedAt: outcome.savedAt, bytes: outcome.bytes, otherUnsaved });
    else this.patchStatus({ saving: false, error: outcome.code, otherUnsaved });
  }

  /** Answers the host's "store:flush" exactly once. */
  answerClose(): Promise<string> {
    const ready = methods(this.env.host, ["StoreCloseReady"]);
    return answerClose(this.env.clock, () => this.flush(), (code) => ready?.StoreCloseReady(code));
  }

  /**
   * Gives the workspace up to another tab: saves (three tries at most) and,
   * when everything is saved, stops saving for good. Returns false when the
   * work could not be saved, so this tab keeps it.
   */
  async handOver(): Promise<boolean> {
    for (let i = 0; i < HAND_OVER_FLUSHES; i++) {
      const result = await this.flush();
      if (result.ok) {
        this.scheduler.close();
        this.patchStatus({ closed: true });
        return true;
      }
    }
    return false;
  }

  // ---- Workspace operations ----------------------------------------------------

  async switchTo(id: string): Promise<void> {
    await this.flush();
    await this.openWorkspace(id, id === NONE ? undefined : this.scheduler.pendingText(id));
    if (id !== NONE) writeCurrentId(this.env.local, id);
    await this.flush();
  }

  /** The definitions of the workspaces the signed-in account may see. */
  visibleDefinitions(): Definition[] {
    const visible = this.visible.value;
    return visible ? this.definitions.value.filter((d) => visible.includes(d.def.id)) : this.definitions.value;
  }

  /**
   * Limits the listed workspaces to one account's, and leaves a current
   * workspace that is not among them for the first that is (or for none).
   */
  async showOnly(ids: readonly string[]): Promise<void> {
    const known = new Set(this.definitions.value.map((d) => d.def.id));
    const own = ids.filter((id) => known.has(id));
    this.visible.value = own;
    const current = this.current.value.id;
    if (!own.includes(current) && !(current === NONE && own.length === 0)) await this.switchTo(own[0] ?? NONE);
  }

  async create(name: string, extra: Pick<Definition, "owner"> & { city?: string } = {}): Promise<string> {
    const now = this.env.clock.now();
    const taken = new Set(this.definitions.value.map((d) => d.def.id));
    const id = newWorkspaceId(name, now, (candidate) => taken.has(candidate));
    const def: Definition = { def: { id, name, ...(extra.city ? { city: extra.city } : {}) }, ...(extra.owner ? { owner: extra.owner } : {}), createdAt: now };
    this.definitions.value = [...this.definitions.value, def];
    if (this.visible.value) this.visible.value = [...this.visible.value, id];
    await this.saveDefinitions();
    await this.flush();
    this.patchStatus({ blocked: false, blockedWhy: null, error: null, recovered: false, archived: null, savedAt: null, bytes: null });
    this.install(id, emptyDocument(id, name, this.env.lang()), true);
    writeCurrentId(this.env.local, id);
    await this.flush();
    return id;
  }

  /** Renames a workspace in its definition and, for the current one, in its document. */
  async rename(id: string, name: string): Promise<void> {
    this.definitions.value = this.definitions.value.map((d) => (d.def.id === id ? { ...d, def: { ...d.def, name } } : d));
    await this.saveDefinitions();
    if (this.current.value.id === id) this.change((doc) => ({ ...doc, workspace: { ...doc.workspace, name } }));
  }

  /**
   * Changes a workspace's branding: the fields given are merged over the
   * stored ones under the branding rules, and the definitions are saved.
   * Returns the branding now in force (unchanged for an unknown id).
   */
  async setBranding(id: string, change: BrandingChange): Promise<Branding> {
    const definition = this.definitions.value.find((d) => d.def.id === id);
    const before = brandingOf(definition);
    if (!definition) return before;
    const after = mergeBranding(before, change);
    const stored = brandingJson(after);
    if (JSON.stringify(stored) === JSON.stringify(definition.def.branding ?? {})) return after;
    this.definitions.value = this.definitions.value.map((d) => (d === definition ? { ...d, def: { ...d.def, branding: stored } } : d));
    await this.saveDefinitions();
    return after;
  }

  /**
   * Installs another document in place of the current one (restore from a
   * backup file, or its undo). The current version is kept first.
   */
  async replace(next: unknown, before: "before-restore" | "before-undo"): Promise<void> {
    const check = checkDocument(next);
    if (check.kind !== "ok") throw new StorageError("invalid", check.kind === "corrupt" ? check.problem : "stale");
    const cur = this.current.value;
    if (cur.blocked || cur.id === NONE) throw new StorageError("invalid", "no workspace to replace");
    await this.flush();
    const text = this.serialise(cur.doc);
    if (this.backendFor(cur.id).archives) await this.archiveCurrent(before);
    else if (this.env.download) this.env.download(`${cur.id}.${before}.json`, text);
    else throw new StorageError("unavailable", "no room for copies here");
    this.change(() => check.doc);
    await this.flush();
  }

  async remove(id: string, nextId?: string): Promise<void> {
    if (isInternalId(id)) throw new StorageError("invalid", "internal records can't be removed");
    const main = this.main;
    if (!main) throw new StorageError("unavailable", "storage is not open");
    const backend = this.backendFor(id);
    if ((backend.kind === "file" || backend.kind === "indexeddb") && !this.recordUsable) {
      throw new StorageError("unavailable", "the storage record can't be read");
    }
    if (!backend.remove) throw new StorageError("unavailable", "this storage can't remove workspaces");
    const definition = this.definitions.value.find((d) => d.def.id === id);
    if (this.current.value.id === id) {
      const other = nextId ?? this.definitions.value.find((d) => d.def.id !== id)?.def.id ?? NONE;
      await this.switchTo(other);
    }
    this.definitions.value = this.definitions.value.filter((d) => d.def.id !== id);
    this.scheduler.drop(id);
    try {
      await backend.remove(id);
    } catch (error) {
      if (definition) this.definitions.value = [...this.definitions.value, definition];
      throw new StorageError("storage", `the workspace couldn't be removed (${storageCode(error)})`);
    }
    removeLocalKeys(this.env.local, id, LOCAL_DOC_PREFIX + id);
    const unsaved = readUnsaved(this.env.local);
    delete unsaved[id];
    writeUnsaved(this.env.local, unsaved);
    this.localOnly.delete(id);
    if (this.record) {
      delete this.record.migrated[id];
      delete this.record.mismatch[id];
    }
    await this.saveDefinitions();
  }

  // ---- Archives -----------------------------------------------------------------

  async archiveCurrent(tag: string): Promise<ArchiveEntry> {
    const { id, doc, blocked } = this.current.value;
    const backend = this.backendFor(id);
    if (!backend.archives || blocked || id === NONE) throw new StorageError("unavailable", "no room for copies here");
    return backend.archives.save(id, tag, this.serialise(doc));
  }

  async listArchives(): Promise<ArchiveListing> {
    const { id } = this.current.value;
    const backend = this.backendFor(id);
    const stored = backend.archives && id !== NONE ? await backend.archives.list(id) : [];
    return { stored, local: localArchives(this.env.local, id) };
  }

  async readArchive(name: string): Promise<string> {
    const backend = this.backendFor(this.current.value.id);
    if (!backend.archives) throw new StorageError("unavailable", "no room for copies here");
    return backend.archives.read(name);
  }

  private patchStatus(change: Partial<StorageStatus>): void {
    this.status.value = { ...this.status.value, ...change };
  }
}
