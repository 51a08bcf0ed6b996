// Reading DNS-over-HTTPS answers in their JSON form: the answer code, the
// records of one type, and the text of TXT records, which arrive as one or
// more quoted strings with backslash escapes.

export const DNS_TYPE = { MX: 15, TXT: 16 } as const;

/** Answer codes that matter to us. */
export const RCODE = { ok: 0, serverFailure: 2, nameError: 3 } as const;

export interface DnsAnswer {
  status: number;
  records: Array<{ type: number; data: string }>;
}

/** The answer, or null when the body is not a DNS answer in JSON. */
export function readDnsAnswer(body: string): DnsAnswer | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return null;
  const { Status, Answer } = parsed as { Status?: unknown; Answer?: unknown };
  if (typeof Status !== "number" || !Number.isInteger(Status)) return null;
  const records: DnsAnswer["records"] = [];
  if (Array.isArray(Answer)) {
    for (const r of Answer) {
      if (r && typeof r === "object" && typeof r.type === "number" && typeof r.data === "string") records.push({ type: r.type, data: r.data });
    }
  }
  return { status: Status, records };
}

/** Decimal escapes are bytes; runs of them may spell one UTF-8 character. */
function flushBytes(bytes: number[], out: string[]): void {
  if (bytes.length === 0) return;
  out.push(new TextDecoder().decode(new Uint8Array(bytes)));
  bytes.length = 0;
}

function isDigit(c: string | undefined): boolean {
  return c !== undefined && c >= "0" && c <= "9";
}

/**
 * One TXT record's text: its quoted strings joined without separators,
 * escapes decoded ("\;" and "\059" both give ";"). Text outside quotes is
 * taken as one string as it stands (some resolvers send it unquoted).
 */
export function txtText(data: string): string {
  const out: string[] = [];
  const bytes: number[] = [];
  const quoted = data.trimStart().startsWith('"');
  let inside = !quoted;
  for (let i = 0; i < data.length; i++) {
    const c = data[i]!;
    if (c === '"' && quoted) {
      inside = !inside;
      continue;
    }
    if (!inside) continue;
    if (c === "\\" && i + 1 < data.length) {
      if (isDigit(data[i + 1]) && isDigit(data[i + 2]) && isDigit(data[i + 3])) {
        const n = Number(data.slice(i + 1, i + 4));
        if (n <= 255) {
          bytes.push(n);
          i += 3;
          continue;
        }
      }
      flushBytes(bytes, out);
      out.push(data[++i]!);
      continue;
    }
    flushBytes(bytes, out);
    out.push(c);
  }
  flushBytes(bytes, out);
  return out.join("");
}

export function txtRecords(answer: DnsAnswer): string[] {
  return answer.records.filter((r) => r.type === DNS_TYPE.TXT).map((r) => txtText(r.data));
}

export interface MxHost {
  priority: number;
  host: string;
}

/** MX records as priority and host (lower case, as written: "." marks a null MX), by priority. */
export function mxRecords(answer: DnsAnswer): MxHost[] {
  const hosts: MxHost[] = [];
  for (const r of answer.records) {
    if (r.type !== DNS_TYPE.MX) continue;
    const m = /^\s*(\d+)(?:\s+(\S*))?\s*$/.exec(r.data);
    if (!m) continue;
    hosts.push({ priority: Number(m[1]), host: (m[2] ?? "").toLowerCase() });
  }
  return hosts.sort((a, b) => a.priority - b.priority);
}
