import type { HostEventName, HostEvents, InjectedHost, StoreArchiveRecord } from "../../src/bridge/contract.ts";

export interface FakeHostOptions {
  /** Documents present at start, by id. */
  docs: Record<string, string>;
  /** Read failures by id, as the host's "code: message" text. */
  readFailures: Record<string, string>;
  /** SavePdf's rejection text ("code: message"), when it should fail. */
  pdfFailure?: string;
}

export interface FakeHostLog {
  calls: Array<{ method: string; args: unknown[] }>;
  opened: string[];
  pdfs: Array<{ name: string; html: string }>;
}

/**
 * Installs a desktop host in the page before any of its scripts run. It is
 * typed by the bridge contract, so the interface and this fake cannot drift
 * apart. Runs inside the page: it must not use anything from this module's
 * scope.
 */
export function installFakeHost(options: FakeHostOptions): void {
  const docs = new Map<string, string>(Object.entries(options.docs));
  const archives: StoreArchiveRecord[] = [];
  const pdfSaved = new Map<string, number>();
  const listeners = new Map<string, Set<(...values: unknown[]) => void>>();
  const log: FakeHostLog = { calls: [], opened: [], pdfs: [] };
  const record = (method: string, args: unknown[]) => log.calls.push({ method, args: method === "StoreWrite" ? [args[0]] : args });
  const host: InjectedHost = {
    StoreOpen: async () => {
      record("StoreOpen", []);
      return { dir: "/home/user/.local/share/brindlemoor/workspaces", maxBytes: 67_108_864, encrypted: true, entries: [...docs.keys()].map((id) => ({ id, bytes: docs.get(id)!.length, savedAt: Date.now() })) };
    },
    StoreRead: async (id) => {
      record("StoreRead", [id]);
      const failure = options.readFailures[id];
      if (failure) throw failure;
      const data = docs.get(id);
      return data === undefined ? { found: false, data: "", bytes: 0, savedAt: 0 } : { found: true, data, bytes: data.length, savedAt: Date.now() };
    },
    StoreWrite: async (id, text) => {
      record("StoreWrite", [id, text]);
      docs.set(id, text);
      return { bytes: text.length, savedAt: Date.now() };
    },
    StoreArchive: async (id, tag, text) => {
      record("StoreArchive", [id, tag]);
      const a = { name: `${id}.${tag}.${Date.now()}.json`, id, tag, bytes: text.length, savedAt: Date.now() };
      archives.push(a);
      return a;
    },
    StoreArchives: async (id) => archives.filter((a) => a.id === id),
    StoreReadArchive: async () => "",
    StoreRemove: async (id) => ({ id, found: docs.delete(id), moved: [], archiveDir: "/archive" }),
    StoreCloseReady: async (code) => {
      record("StoreCloseReady", [code]);
    },
    SavePdf: async (name, html) => {
      record("SavePdf", [name]);
      log.pdfs.push({ name, html });
      if (options.pdfFailure) throw options.pdfFailure;
      // A name already saved gets the next free number, as in the real folder.
      const stem = name.trim() || "report";
      const taken = pdfSaved.get(stem) ?? 0;
      pdfSaved.set(stem, taken + 1);
      return `/home/user/Downloads/${stem}${taken ? ` (${taken})` : ""}.pdf`;
    },
    // Sealing stands in for the host's: a reversible wrapping that only this fake opens.
    SealSecret: async (secret) => {
      record("SealSecret", []);
      return btoa("sealed:" + secret);
    },
    OpenSecret: async (sealed) => {
      record("OpenSecret", []);
      const text = atob(sealed);
      if (!text.startsWith("sealed:")) throw "locked: this secret was encrypted for another user or computer";
      return text.slice("sealed:".length);
    },
    on: <E extends HostEventName>(event: E, cb: (...values: HostEvents[E]) => void) => {
      const set = listeners.get(event) ?? new Set();
      const listener = cb as unknown as (...values: unknown[]) => void;
      set.add(listener);
      listeners.set(event, set);
      return () => {
        set.delete(listener);
      };
    },
    runtime: {
      minimise: () => record("minimise", []),
      toggleMaximise: () => record("toggleMaximise", []),
      isMaximised: async () => false,
      quit: () => record("quit", []),
      setTheme: (theme) => record("setTheme", [theme]),
      openURL: (url) => log.opened.push(url),
      openDownloads: () => record("openDownloads", []),
    },
  };
  const w = window as unknown as { brindlemoor: InjectedHost; __fakeHost: { log: FakeHostLog; emit(event: string): void; doc(id: string): string | undefined } };
  w.brindlemoor = host;
  w.__fakeHost = {
    log,
    emit: (event) => listeners.get(event)?.forEach((cb) => cb()),
    doc: (id) => docs.get(id),
  };
}
