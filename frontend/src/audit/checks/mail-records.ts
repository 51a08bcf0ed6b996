// The four mail records of a domain, each read into a state and a problem
// word: MX (can it receive mail), SPF (who may send for it), DMARC (what
// receivers do with mail that fails) and DKIM (are its messages signed).

import type { DmarcProblem, MailState, MxProblem, SpfProblem } from "../types.ts";
import type { MxHost } from "./dns-answer.ts";
import { bareHost, mailProvider, sendingService } from "./mail-tables.ts";

/** Receivers give up after this many DNS lookups while evaluating SPF. */
export const SPF_MAX_LOOKUPS = 10;

// ---- MX -------------------------------------------------------------------------

export interface MxReading {
  state: MailState;
  problem: MxProblem | null;
  provider: string | null;
}

export function readMx(hosts: readonly MxHost[]): MxReading {
  if (hosts.length === 0) return { state: "fail", problem: "none", provider: null };
  if (hosts.length === 1 && bareHost(hosts[0]!.host) === "") return { state: "info", problem: "null_mx", provider: null };
  for (const h of hosts) {
    const provider = mailProvider(h.host);
    if (provider) return { state: "pass", problem: null, provider };
  }
  return { state: "pass", problem: null, provider: null };
}

// ---- SPF ------------------------------------------------------------------------

export interface SpfReading {
  state: MailState;
  problem: SpfProblem | null;
  lookups: number;
  /** The qualifier of "all" ("+", "-", "~", "?"), or null without one. */
  all: string | null;
  senders: string[];
}

const LOOKUP_MECHANISMS = new Set(["include", "a", "mx", "ptr", "exists"]);

function isSpf(text: string): boolean {
  return /^v=spf1(\s|$)/i.test(text.trim());
}

export function readSpf(txts: readonly string[]): SpfReading {
  const records = txts.filter(isSpf);
  const none = { lookups: 0, all: null, senders: [] };
  if (records.length === 0) return { state: "fail", problem: "missing", ...none };
  if (records.length > 1) return { state: "fail", problem: "multiple", ...none };
  let lookups = 0;
  let all: string | null = null;
  let redirect = false;
  const senders = new Set<string>();
  for (const term of records[0]!.trim().split(/\s+/).slice(1)) {
    const m = /^([+\-~?]?)([a-z0-9]+)([:=/](.*))?$/i.exec(term);
    if (!m) continue;
    const qualifier = m[1] || "+";
    const name = m[2]!.toLowerCase();
    const target = m[3]?.startsWith(":") || m[3]?.startsWith("=") ? m[4]! : "";
    if (name === "all") all ??= qualifier;
    else if (name === "redirect" && m[3]?.startsWith("=")) {
      redirect = true;
      lookups++;
    } else if (LOOKUP_MECHANISMS.has(name)) lookups++;
    if ((name === "include" || name === "redirect") && target) {
      const sender = sendingService(target);
      if (sender) senders.add(sender);
    }
  }
  const reading = { lookups, all, senders: [...senders] };
  if (lookups > SPF_MAX_LOOKUPS) return { state: "fail", problem: "too_many_lookups", ...reading };
  if (all === "+") return { state: "fail", problem: "plus_all", ...reading };
  if (all === "-" || all === "~" || (all === null && redirect)) return { state: "pass", problem: null, ...reading };
  return { state: "warn", problem: "neutral", ...reading };
}

// ---- DMARC ----------------------------------------------------------------------

const POLICIES = ["none", "quarantine", "reject"] as const;
export type DmarcPolicy = (typeof POLICIES)[number];

export interface DmarcReading {
  state: MailState;
  problem: DmarcProblem | null;
  policy: DmarcPolicy | null;
  pct: number;
  reports: boolean;
}

/** Tags of a "k=v; k=v" record: keys lower case, values trimmed; the first of a key wins. */
export function readTags(text: string): Map<string, string> {
  const tags = new Map<string, string>();
  for (const part of text.split(";")) {
    const at = part.indexOf("=");
    if (at < 0) continue;
    const key = part.slice(0, at).trim().toLowerCase();
    if (key && !tags.has(key)) tags.set(key, part.slice(at + 1).trim());
  }
  return tags;
}

const MAILTO = /^mailto:[^@\s,;]+@[^@\s,;!]+\.[^@\s,;!]+(!\d+[kmgt]?)?$/i;

function hasReports(rua: string | undefined): boolean {
  return !!rua && rua.split(",").some((uri) => MAILTO.test(uri.trim()));
}

function readPct(value: string | undefined): number {
  if (value === undefined || !/^\d{1,3}$/.test(value)) return 100;
  const n = Number(value);
  return n <= 100 ? n : 100;
}

export function readDmarc(txts: readonly string[]): DmarcReading {
  const records = txts.filter((t) => /^v\s*=\s*dmarc1\s*(;|$)/i.test(t.trim()));
  const none = { policy: null, pct: 100, reports: false };
  if (records.length === 0) return { state: "fail", problem: "missing", ...none };
  if (records.length > 1) return { state: "fail", problem: "multiple", ...none };
  const tags = readTags(records[0]!);
  const p = tags.get("p")?.toLowerCase() ?? "";
  const policy = (POLICIES as readonly string[]).includes(p) ? (p as DmarcPolicy) : null;
  const reading = { policy, pct: readPct(tags.get("pct")), reports: hasReports(tags.get("rua")) };
  if (!policy) return { state: reading.reports ? "warn" : "fail", problem: "no_policy", ...reading };
  if (policy === "none") return { state: "warn", problem: "monitor_only", ...reading };
  if (tags.get("t")?.toLowerCase() === "y") return { state: "warn", problem: "test_mode", ...reading };
  if (reading.pct < 100) return { state: "warn", problem: "partial", ...reading };
  return { state: "pass", problem: null, ...reading };
}

// ---- DKIM -----------------------------------------------------------------------

export interface DkimKey {
  selector: string;
  revoked: boolean;
  /** "1024-bit", "2048-bit", "4096-bit", "Ed25519", or null when too short to say. */
  size: string | null;
}

/** Base64 characters of an RSA key above which it is at least that size. */
const KEY_SIZES: ReadonlyArray<readonly [bytesAbove: number, size: string]> = [
  [450, "4096-bit"],
  [250, "2048-bit"],
  [120, "1024-bit"],
];

export function keySize(p: string, k: string | undefined): string | null {
  if (k?.toLowerCase() === "ed25519") return "Ed25519";
  const bytes = (p.replace(/\s+/g, "").length * 3) / 4;
  return KEY_SIZES.find(([above]) => bytes > above)?.[1] ?? null;
}

/** The key a selector publishes, or null when none of its texts is a DKIM key. */
export function readDkimKey(selector: string, txts: readonly string[]): DkimKey | null {
  for (const text of txts) {
    const tags = readTags(text);
    const p = tags.get("p");
    if (p === undefined && tags.get("v")?.toUpperCase() !== "DKIM1") continue;
    const key = (p ?? "").replace(/\s+/g, "");
    return { selector, revoked: key === "", size: key === "" ? null : keySize(key, tags.get("k")) };
  }
  return null;
}

export function dkimState(keys: readonly DkimKey[]): MailState {
  if (keys.length === 0) return "info";
  return keys.some((k) => !k.revoked) ? "pass" : "warn";
}

// ---- Points ---------------------------------------------------------------------

const PART_POINTS: Readonly<Record<MailState, number>> = { pass: 1, warn: 0.5, info: 0.5, fail: 0 };

/** 0 to 4: receiving mail counts only when it works; the other three count half when only partly right. */
export function mailPoints(mx: MailState, spf: MailState, dkim: MailState, dmarc: MailState): number {
  return (mx === "pass" ? 1 : 0) + PART_POINTS[spf] + PART_POINTS[dkim] + PART_POINTS[dmarc];
}
