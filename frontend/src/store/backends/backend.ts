export type BackendKind = "file" | "indexeddb" | "localstorage" | "memory";

export interface Entry {
  id: string;
  bytes: number;
  savedAt: number;
}

export interface ReadResult {
  found: boolean;
  text: string;
  recovered: boolean;
  bytes: number;
  savedAt: number;
}

export interface WriteResult {
  bytes: number;
  savedAt: number;
}

export interface ArchiveEntry {
  name: string;
  id: string;
  tag: string;
  bytes: number;
  savedAt: number;
}

/** One place where workspace documents live. Every failure is a StorageError. */
export interface Backend {
  readonly kind: BackendKind;
  readonly location: string;
  readonly encrypted: boolean;
  readonly maxBytes: number | null;
  list(): Promise<Entry[]>;
  read(id: string): Promise<ReadResult>;
  write(id: string, text: string): Promise<WriteResult>;
  /** Present when the backend keeps archives. */
  archives?: {
    save(id: string, tag: string, text: string): Promise<ArchiveEntry>;
    list(id: string): Promise<ArchiveEntry[]>;
    read(name: string): Promise<string>;
  };
  remove?(id: string): Promise<void>;
}

export function isInternalId(id: string): boolean {
  return id.startsWith("_");
}

/** UTF-8 length of a text without building the bytes. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}
