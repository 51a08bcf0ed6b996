export interface OsmElement {
  type: "node" | "way" | "relation";
  id: number;
  /** A node's position. A string only in fixtures that send a broken one on purpose. */
  lat?: number | string;
  lon?: number | string;
  /** A way's or relation's centre, printed by `out center`. */
  center?: { lat: number; lon: number };
  /** Printed by `out body` only. */
  nodes?: number[];
  members?: Array<{ type: string; ref: number; role: string }>;
  /** Absent or empty: printed without "tags". null: printed as null, which no real server sends. */
  tags?: Record<string, string> | null;
  /**
   * Never printed: what the fake's filters and `around` see instead of the
   * printed fields, so that an element whose printed position or tags are
   * broken on purpose still reaches the program.
   */
  match?: { lat?: number; lon?: number; tags?: Record<string, string> };
}

/** One scripted answer, used instead of the next interpreter call's. */
export interface OverpassFailure {
  /** An HTML error answer with this status (429, 504, 400, 500…), or `body` when given. */
  status?: number;
  retryAfter?: number | string;
  body?: string;
  /** 200 with valid JSON, no elements and this remark (see the REMARK_ constants). */
  remark?: string;
  /** Ends the connection without an answer. */
  drop?: boolean;
  /** Sends the headers and half the real answer, then the rest after this many milliseconds. */
  stallMs?: number;
  /** 200 with a valid JSON answer of more than 16 MiB, streamed. */
  huge?: boolean;
  /** 200 with the real answer cut in half. */
  malformed?: boolean;
}

export interface OverpassScript {
  elements: OsmElement[];
  latencyMs: number;
  failures: OverpassFailure[];
  statusFails: boolean;
  statusHangs: boolean;
}

export interface OverpassCall {
  at: number;
  method: string;
  /** The decoded query; "" when there was none or the body was too large. */
  query: string;
  contentType: string;
  userAgent: string;
}

export interface FakeOverpass {
  /** The base address; the interpreter is `${url}/api/interpreter`, the status page `${url}/api/status`. */
  url: string;
  script: OverpassScript;
  calls: OverpassCall[];
  close(): Promise<void>;
}

export const REMARK_TIMEOUT: string;
export const REMARK_MEMORY: string;
export const REMARK_RATE_LIMITED: string;
export const REMARK_BUSY: string;
export function defaultScript(): OverpassScript;
export function startOverpass(options?: Partial<OverpassScript> & { port?: number }): Promise<FakeOverpass>;
