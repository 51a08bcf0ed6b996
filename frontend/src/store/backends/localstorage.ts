import { clock } from "../../lib/clock.ts";
import { asStorageError, StorageError } from "../errors.ts";
import { isInternalId, type Backend } from "./backend.ts";

export const LOCAL_DOC_PREFIX = "brindlemoor:db:";
export const LOCAL_LIMIT = 5_242_880;

/** Ids of the documents kept in local storage. */
export function localDocIds(storage: Storage): string[] {
  const ids: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key?.startsWith(LOCAL_DOC_PREFIX)) ids.push(key.slice(LOCAL_DOC_PREFIX.length));
  }
  return ids.filter((id) => id !== "" && !isInternalId(id));
}

/** Browser local storage: one key per document, sizes counted as two bytes per character. */
export function localStorageBackend(storage: Storage): Backend {
  return {
    kind: "localstorage",
    location: "localStorage",
    encrypted: false,
    maxBytes: LOCAL_LIMIT,
    list: async () =>
      localDocIds(storage).map((id) => ({ id, bytes: (storage.getItem(LOCAL_DOC_PREFIX + id)?.length ?? 0) * 2, savedAt: 0 })),
    read: async (id) => {
      try {
        const text = storage.getItem(LOCAL_DOC_PREFIX + id);
        if (text === null) return { found: false, text: "", recovered: false, bytes: 0, savedAt: 0 };
        return { found: true, text, recovered: false, bytes: text.length * 2, savedAt: 0 };
      } catch (error) {
        throw asStorageError(error);
      }
    },
    write: async (id, text) => {
      if (text.length * 2 > LOCAL_LIMIT) throw new StorageError("too_large", "the workspace is over the size limit");
      try {
        storage.setItem(LOCAL_DOC_PREFIX + id, text);
      } catch (error) {
        throw asStorageError(error);
      }
      return { bytes: text.length * 2, savedAt: clock().now() };
    },
    remove: async (id) => {
      storage.removeItem(LOCAL_DOC_PREFIX + id);
    },
  };
}
