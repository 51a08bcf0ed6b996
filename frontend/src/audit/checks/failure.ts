// A check ends early by throwing one of these; the runner turns the word into
// the check's "failed" result.

export class CheckFailure extends Error {
  constructor(readonly reason: string, readonly detail: Record<string, unknown> = {}) {
    super(reason);
  }
}

/** The reason word of anything a check threw: its own word, else "failed". */
export function reasonOf(error: unknown): string {
  const reason = error instanceof Error ? (error as Error & { reason?: unknown }).reason : undefined;
  return typeof reason === "string" && reason !== "" ? reason : "failed";
}
