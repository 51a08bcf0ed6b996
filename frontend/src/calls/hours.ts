// Whether a business is open at a given time, read from its opening-hours
// text, and the meeting times a call offers. Hours come in two shapes:
// short segments ("Mon–Fri 9 AM – 6 PM · Sat 10 AM – 2 PM") and the
// listing's weekday lines ("Monday: 9:00 AM – 6:00 PM; …; Sunday: Closed"),
// in English or French. The text is outside input: it is cut short before
// any pattern reads it, and whatever can't be read counts as unknown.

export type OpenState = "open" | "closed" | "unknown";

const MAX_HOURS_TEXT = 500;
const DAY_MINUTES = 24 * 60;
const SHORT_DAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"] as const;
const LONG_DAYS: Readonly<Record<string, number>> = {
  sunday: 0, monday: 1, tuesday: 2, wednesday: 3, thursday: 4, friday: 5, saturday: 6,
  dimanche: 0, lundi: 1, mardi: 2, mercredi: 3, jeudi: 4, vendredi: 5, samedi: 6,
};

/** One readable stretch: the week days it covers and its minutes from midnight; the end may lie past midnight. */
interface Span {
  days: ReadonlySet<number>;
  start: number;
  end: number;
}

const TIME = String.raw`(\d{1,2})(?:\s*[:h.]\s*(\d{2})|\s*h)?\s*([ap]\.?\s*m\.?)?`;
const DASH = String.raw`\s*[–—-]\s*`;
const SPAN = new RegExp(`^${TIME}${DASH}${TIME}$`, "i");
const SEGMENT = new RegExp(`^(daily|[a-z]{3})(?:${DASH}([a-z]{3}))?\\s+(.+)$`, "i");
const LINE = /^([\p{L}]+)\s*:\s*(.+)$/u;

/** Every kind of space the listing writes (thin, narrow, no-break) as a plain one. */
function plainSpaces(s: string): string {
  return s.replace(/[\s\u00a0\u2009\u202f]+/g, " ").trim();
}

function minutesOf(hour: string, minute: string | undefined, half: string | undefined): number | null {
  let h = Number(hour);
  const m = minute === undefined ? 0 : Number(minute);
  if (m > 59) return null;
  if (half) {
    if (h < 1 || h > 12) return null;
    const pm = /^p/i.test(half);
    h = (h % 12) + (pm ? 12 : 0);
  } else if (h > 24) return null;
  return (h % 24) * 60 + m;
}

/** A start and end like "9 AM – 6 PM" or "09:00 – 18:00"; the start takes the end's AM/PM when it has none. */
function readTimes(text: string): { start: number; end: number } | null {
  const m = SPAN.exec(text.trim());
  if (!m) return null;
  const start = minutesOf(m[1]!, m[2], m[3] ?? m[6]);
  const end = minutesOf(m[4]!, m[5], m[6]);
  if (start === null || end === null) return null;
  return { start, end: end > start ? end : end + DAY_MINUTES };
}

function dayRange(from: number, to: number): Set<number> {
  const days = new Set<number>();
  for (let d = from; ; d = (d + 1) % 7) {
    days.add(d);
    if (d === to) break;
  }
  return days;
}

function shortDay(word: string): number {
  return SHORT_DAYS.indexOf(word.toLowerCase() as (typeof SHORT_DAYS)[number]);
}

/** "Daily 9 AM – 5 PM", "Mon–Fri 9 AM – 6 PM", "Sat 10 AM – 2 PM". */
function readSegment(segment: string): Span | null {
  const m = SEGMENT.exec(segment);
  if (!m) return null;
  let days: Set<number>;
  if (m[1]!.toLowerCase() === "daily") {
    if (m[2]) return null;
    days = dayRange(0, 6);
  } else {
    const from = shortDay(m[1]!);
    const to = m[2] ? shortDay(m[2]) : from;
    if (from < 0 || to < 0) return null;
    days = dayRange(from, to);
  }
  const times = readTimes(m[3]!);
  return times ? { days, ...times } : null;
}

/**
 * "Monday: 9:00 AM – 12:00 PM, 1:00 – 5:00 PM", "Sunday: Closed",
 * "Tuesday: Open 24 hours", "lundi: 09:00–18:00", "dimanche: Fermé".
 * A closed day is readable and adds no span.
 */
function readLine(line: string): Span[] | null {
  const m = LINE.exec(line);
  const day = m ? LONG_DAYS[m[1]!.toLowerCase()] : undefined;
  if (!m || day === undefined) return null;
  const rest = m[2]!.trim();
  const days = new Set([day]);
  if (/^(closed|fermé)$/i.test(rest)) return [];
  if (/^(open 24 hours|ouvert 24 ?h ?\/ ?24)$/i.test(rest)) return [{ days, start: 0, end: DAY_MINUTES }];
  const spans: Span[] = [];
  for (const part of rest.split(/\s*,\s*/)) {
    const times = readTimes(part);
    if (!times) return null;
    spans.push({ days, ...times });
  }
  return spans;
}

/** The readable spans of a text, or null when nothing in it could be read. */
export function readHours(raw: string): Span[] | null {
  const text = plainSpaces(raw.slice(0, MAX_HOURS_TEXT));
  let readable = false;
  const spans: Span[] = [];
  for (const segment of text.split(" · ")) {
    const span = readSegment(segment.trim());
    if (span) {
      readable = true;
      spans.push(span);
    }
  }
  for (const line of text.split(/\s*[;\n]\s*/)) {
    const found = readLine(line.trim());
    if (found) {
      readable = true;
      spans.push(...found);
    }
  }
  return readable ? spans : null;
}

/** The week day (0 = Sunday) and minute of the day at a time, in a time zone or the computer's own. */
export function dayAndMinute(at: number, timeZone?: string): { day: number; minute: number } {
  if (!timeZone) {
    const d = new Date(at);
    return { day: d.getDay(), minute: d.getHours() * 60 + d.getMinutes() };
  }
  const parts = new Intl.DateTimeFormat("en-US", { timeZone, weekday: "short", hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).formatToParts(at);
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? "";
  return { day: shortDay(part("weekday")), minute: Number(part("hour")) * 60 + Number(part("minute")) };
}

/**
 * Open, closed or unknown at `at`. Only the current day's spans count, so
 * the small hours of an overnight span read as closed.
 */
export function openNow(hours: unknown, at: number, timeZone?: string): OpenState {
  if (typeof hours !== "string" || hours.trim() === "") return "unknown";
  const capped = hours.slice(0, MAX_HOURS_TEXT);
  if (/open 24 hours/i.test(capped)) return "open";
  const spans = readHours(capped);
  if (!spans) return "unknown";
  const { day, minute } = dayAndMinute(at, timeZone);
  return spans.some((s) => s.days.has(day) && minute >= s.start && minute < s.end) ? "open" : "closed";
}

// ---- Time zones of demonstration places -------------------------------------------

const ZONES: Readonly<Record<string, string>> = {
  ON: "America/Toronto", QC: "America/Toronto",
  BC: "America/Vancouver",
  AB: "America/Edmonton",
  WA: "America/Los_Angeles", CA: "America/Los_Angeles", OR: "America/Los_Angeles",
  IL: "America/Chicago", TX: "America/Chicago",
  NY: "America/New_York", MA: "America/New_York", FL: "America/New_York",
};

/** The zone of a demonstration place by its province or state code, or undefined. */
export function zoneOfRegion(region: unknown): string | undefined {
  if (typeof region !== "string") return undefined;
  const code = region.trim().toUpperCase();
  return Object.prototype.hasOwnProperty.call(ZONES, code) ? ZONES[code] : undefined;
}

/** The zone of a demonstration business, by its market's region or its address; undefined for real places. */
export function sampleZone(b: { source?: unknown; address?: unknown }, marketRegion?: unknown): string | undefined {
  if (b.source !== undefined && b.source !== null) return undefined;
  return zoneOfRegion(marketRegion) ?? zoneOfRegion(regionOfAddress(b.address));
}

/** The province or state code at the end of an address ("…, Toronto, ON M5V 2T6"). */
export function regionOfAddress(address: unknown): string {
  if (typeof address !== "string") return "";
  const last = address.slice(0, MAX_HOURS_TEXT).split(",").pop()?.trim() ?? "";
  return /^([A-Z]{2})\b/.exec(last)?.[1] ?? "";
}

// ---- Meeting times --------------------------------------------------------------------

/** The day `n` calendar days after `from`, at `hour`:00 local time (a daylight-saving change keeps the hour). */
export function dayAt(from: number, n: number, hour: number): number {
  const d = new Date(from);
  d.setDate(d.getDate() + n);
  d.setHours(hour, 0, 0, 0);
  return d.getTime();
}

/** Four times to offer: 10:00 and 14:00 on the next weekday, then 10:00 on each of the two after. */
export function meetingTimes(from: number): number[] {
  const days: number[] = [];
  for (let n = 1; days.length < 3; n++) {
    const day = new Date(dayAt(from, n, 0)).getDay();
    if (day !== 0 && day !== 6) days.push(n);
  }
  return [dayAt(from, days[0]!, 10), dayAt(from, days[0]!, 14), dayAt(from, days[1]!, 10), dayAt(from, days[2]!, 10)];
}
