/** A storage failure with a short machine code; the interface shows its own text for it. */
export class StorageError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
    this.name = "StorageError";
  }
}

const MESSAGE_CODES = new Set(["too_large", "disk_full", "corrupt", "invalid", "io", "locked"]);
const NO_ROOM = new Set(["quota", "too_large", "disk_full"]);

function isQuotaException(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const e = error as { name?: unknown; code?: unknown };
  return e.name === "QuotaExceededError" || e.name === "NS_ERROR_DOM_QUOTA_REACHED" || e.code === 22 || e.code === 1014;
}

export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** The storage code of any failure: host rejections arrive as "code: message" texts. */
export function storageCode(error: unknown): string {
  if (error instanceof StorageError) return error.code;
  if (isQuotaException(error)) return "quota";
  const message = errorMessage(error);
  const first = /^\s*([A-Za-z_]+)/.exec(message)?.[1] ?? "";
  if (MESSAGE_CODES.has(first)) return first;
  if (/quota/i.test(message)) return "quota";
  return "io";
}

export function asStorageError(error: unknown): StorageError {
  if (error instanceof StorageError) return error;
  return new StorageError(storageCode(error), errorMessage(error));
}

export function isNoRoom(code: string): boolean {
  return NO_ROOM.has(code);
}

export function isRetryable(code: string): boolean {
  return !isNoRoom(code) && code !== "unavailable" && code !== "invalid";
}
