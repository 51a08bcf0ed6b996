import type { HostEventName, HostEvents, InjectedHost, StoreArchiveRecord, StoreInfo } from "../../src/bridge/contract.ts";

type Failure = string | null;

/** An in-memory host store with scripted failures, typed by the bridge contract. */
export class FakeHost {
  docs = new Map<string, string>();
  archives: Array<StoreArchiveRecord & { text: string }> = [];
  writes: Array<{ id: string; text: string }> = [];
  closeAnswers: string[] = [];
  recovered = new Set<string>();
  readFailure = new Map<string, string>();
  writeFailure: Failure = null;
  archiveFailure: Failure = null;
  openFailure: Failure = null;
  /** SavePdf's rejection text ("code: message") when set. */
  pdfFailure: Failure = null;
  pdfCalls: Array<{ name: string; html: string }> = [];
  private pdfSaved = new Map<string, number>();
  downloadDir = "/home/user/Downloads";
  unsavedAtClose: StoreInfo["unsavedAtClose"];
  /** When set, writes wait for this promise before answering. */
  writeGate: Promise<void> | null = null;
  private listeners = new Map<string, Set<(...values: unknown[]) => void>>();
  now = () => 1_700_000_000_000;

  emit<E extends HostEventName>(event: E, ...values: HostEvents[E]): void {
    for (const cb of this.listeners.get(event) ?? []) cb(...values);
  }

  listenerCount(event: HostEventName): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  api(): InjectedHost {
    const entries = () => [...this.docs].map(([id, text]) => ({ id, bytes: Buffer.byteLength(text), savedAt: this.now() }));
    return {
      StoreOpen: async () => {
        if (this.openFailure) throw this.openFailure;
        const info: StoreInfo = { dir: "/data/workspaces", maxBytes: 67_108_864, entries: entries(), encrypted: true };
        if (this.unsavedAtClose) info.unsavedAtClose = this.unsavedAtClose;
        this.unsavedAtClose = undefined;
        return info;
      },
      StoreRead: async (id) => {
        const failure = this.readFailure.get(id);
        if (failure) throw failure;
        const data = this.docs.get(id);
        if (data === undefined) return { found: false, data: "", bytes: 0, savedAt: 0 };
        return { found: true, data, bytes: Buffer.byteLength(data), savedAt: this.now(), ...(this.recovered.has(id) ? { recovered: true } : {}) };
      },
      StoreWrite: async (id, text) => {
        if (this.writeGate) await this.writeGate;
        this.writes.push({ id, text });
        if (this.writeFailure) throw this.writeFailure;
        this.docs.set(id, text);
        return { bytes: Buffer.byteLength(text), savedAt: this.now() };
      },
      StoreArchive: async (id, tag, text) => {
        if (this.archiveFailure) throw this.archiveFailure;
        const record = { name: `${id}.${tag}.${this.now() + this.archives.length}.json`, id, tag, bytes: text.length, savedAt: this.now(), text };
        this.archives.push(record);
        return record;
      },
      StoreArchives: async (id) => this.archives.filter((a) => a.id === id),
      StoreReadArchive: async (name) => this.archives.find((a) => a.name === name)?.text ?? "",
      StoreRemove: async (id) => {
        this.docs.delete(id);
        return { id, found: true, moved: [], archiveDir: "/data/workspaces/archive" };
      },
      StoreCloseReady: async (code) => {
        this.closeAnswers.push(code);
      },
      SavePdf: async (name, html) => {
        this.pdfCalls.push({ name, html });
        if (this.pdfFailure) throw this.pdfFailure;
        // A name already saved gets the next free number, as in the real folder.
        const stem = name.trim() || "report";
        const taken = this.pdfSaved.get(stem) ?? 0;
        this.pdfSaved.set(stem, taken + 1);
        return `${this.downloadDir}/${stem}${taken ? ` (${taken})` : ""}.pdf`;
      },
      SealSecret: async (secret) => Buffer.from("sealed:" + secret).toString("base64"),
      OpenSecret: async (sealed) => {
        const text = Buffer.from(sealed, "base64").toString();
        if (!text.startsWith("sealed:")) throw "locked: this secret was encrypted for another user or computer";
        return text.slice("sealed:".length);
      },
      on: (event, cb) => {
        const set = this.listeners.get(event) ?? new Set();
        set.add(cb as (...values: unknown[]) => void);
        this.listeners.set(event, set);
        return () => set.delete(cb as (...values: unknown[]) => void);
      },
    };
  }
}
