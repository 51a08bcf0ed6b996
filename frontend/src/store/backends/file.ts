import type { InjectedHost } from "../../bridge/contract.ts";
import { methods } from "../../bridge/host.ts";
import { asStorageError, StorageError } from "../errors.ts";
import { type Backend, type ArchiveEntry, utf8Length } from "./backend.ts";
import type { StoreInfo } from "../../bridge/contract.ts";

const STORE = ["StoreOpen", "StoreRead", "StoreWrite"] as const;
const ARCHIVES = ["StoreArchive", "StoreArchives", "StoreReadArchive"] as const;

export function hasFileStore(host: InjectedHost | null): boolean {
  return methods(host, STORE) !== null;
}

async function hostCall<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    throw asStorageError(error);
  }
}

/**
 * A text the host would refuse anyway is refused here, before it crosses the
 * bridge. The UTF-8 size is counted only when the character count alone
 * cannot decide.
 */
export function overSizeLimit(text: string, maxBytes: number): boolean {
  if (text.length > maxBytes) return true;
  return text.length > maxBytes / 3 && utf8Length(text) > maxBytes;
}

export interface FileBackend extends Backend {
  readonly info: StoreInfo;
}

/** The host's workspace store. Opening it arms the host's close gate. */
export async function openFileBackend(host: InjectedHost): Promise<FileBackend> {
  const store = methods(host, STORE);
  if (!store) throw new StorageError("unavailable", "the host has no workspace store");
  const info = await hostCall(() => store.StoreOpen());
  const maxBytes = info.maxBytes;
  const archiveMethods = methods(host, ARCHIVES);
  const removeMethod = methods(host, ["StoreRemove"]);
  const backend: FileBackend = {
    kind: "file",
    info,
    location: info.dir,
    encrypted: info.encrypted,
    maxBytes,
    list: async () => (await hostCall(() => store.StoreOpen())).entries,
    read: async (id) => {
      const r = await hostCall(() => store.StoreRead(id));
      return { found: r.found, text: r.data ?? "", recovered: r.recovered === true, bytes: r.bytes, savedAt: r.savedAt };
    },
    write: async (id, text) => {
      if (overSizeLimit(text, maxBytes)) throw new StorageError("too_large", "the workspace is over the size limit");
      return hostCall(() => store.StoreWrite(id, text));
    },
  };
  if (archiveMethods) {
    backend.archives = {
      save: (id, tag, text): Promise<ArchiveEntry> => hostCall(() => archiveMethods.StoreArchive(id, tag, text)),
      list: (id) => hostCall(() => archiveMethods.StoreArchives(id)),
      read: (name) => hostCall(() => archiveMethods.StoreReadArchive(name)),
    };
  }
  if (removeMethod) {
    backend.remove = async (id) => {
      await hostCall(() => removeMethod.StoreRemove(id));
    };
  }
  return backend;
}
