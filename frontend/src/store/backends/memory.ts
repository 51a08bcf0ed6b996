import { clock } from "../../lib/clock.ts";
import { StorageError } from "../errors.ts";
import type { Backend } from "./backend.ts";

/** Documents kept only for this page's life: the embedded preview. */
export function memoryBackend(): Backend {
  const docs = new Map<string, { text: string; savedAt: number }>();
  return {
    kind: "memory",
    location: "memory",
    encrypted: false,
    maxBytes: null,
    list: async () => [...docs].map(([id, d]) => ({ id, bytes: d.text.length, savedAt: d.savedAt })),
    read: async (id) => {
      const d = docs.get(id);
      return d
        ? { found: true, text: d.text, recovered: false, bytes: d.text.length, savedAt: d.savedAt }
        : { found: false, text: "", recovered: false, bytes: 0, savedAt: 0 };
    },
    write: async (id, text) => {
      const savedAt = clock().now();
      docs.set(id, { text, savedAt });
      return { bytes: text.length, savedAt };
    },
    remove: async (id) => {
      docs.delete(id);
    },
  };
}

/** For a page whose browser blocks every kind of storage: reads find nothing, writes fail visibly. */
export function refusingBackend(): Backend {
  return {
    kind: "memory",
    location: "memory",
    encrypted: false,
    maxBytes: null,
    list: async () => [],
    read: async () => ({ found: false, text: "", recovered: false, bytes: 0, savedAt: 0 }),
    write: async () => {
      throw new StorageError("unavailable", "this browser blocks storage for this page");
    },
    remove: async () => {},
  };
}
