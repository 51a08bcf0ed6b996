// The words a scan shows: delays, stop notes, failure texts and the running
// headline. Pure functions of the stored records, so any page can show them.

import { formatDate, t, tn } from "../i18n/i18n.ts";
import { categoryById, type ScanPhase, type ScanRecord, type ScanRun } from "./records.ts";

/** "tomorrow", "in 2 hours", "in 5 min" for a delay in seconds. */
export function delayText(seconds: number): string {
  const s = Number.isFinite(seconds) ? Math.max(0, seconds) : 0;
  if (s >= 14_400) return t("tomorrow");
  if (s >= 3600) return tn(Math.ceil(s / 3600), "in {0} hour", "in {0} hours");
  return t("in {0} min", Math.max(1, Math.ceil(s / 60)));
}

/** The note added to a summary when discovery stopped early but found businesses. */
export function stopNote(reason: string, retryAfter = 0): string {
  switch (reason) {
    case "rate_limited":
      return t("It stopped early: this connection reached its scans for now on Brindlemoor’s server. Re-scan {0} to read the rest.", delayText(retryAfter));
    case "busy":
      return t("It stopped early: Brindlemoor’s server is busy. Re-scan later to read the rest.");
    case "offline":
    case "network":
    case "timeout":
      return t("It stopped early: the connection to Brindlemoor’s server dropped. Re-scan to read the rest.");
    default:
      return t("It stopped early: some categories couldn’t be read. Re-scan to read the rest.");
  }
}

export interface FailureText {
  title: string;
  body: string;
}

const GENERIC: FailureText = { title: "The scan couldn’t finish", body: "Something went wrong while finding businesses. Retry" };

/** What a failed scan tells the user, by its error code and run details. */
export function failureText(code: string | undefined, run?: Partial<ScanRun> | null): FailureText {
  const tr = (f: FailureText, ...args: unknown[]): FailureText => ({ title: t(f.title), body: t(f.body, ...args) });
  const ours = !run || run.provider === undefined || run.provider === "google";
  if (code === "offline") return tr({ title: "You’re offline", body: "Real scans need the internet. Reconnect and retry" });
  if (code === "bad_response") return tr({ title: "Brindlemoor couldn’t read the answer", body: "Retry in a moment" });
  if (code === "interrupted") return tr({ title: "The scan was interrupted", body: "Brindlemoor was closed while it ran. Businesses found before that are kept; retry to finish it." });
  if (ours) {
    switch (code) {
      case "network":
        return tr({ title: "Couldn’t reach Brindlemoor’s server", body: "Check your connection (or a firewall) and retry" });
      case "timeout":
        return tr({ title: "Brindlemoor’s server took too long", body: "Retry in a moment, or scan fewer categories at once" });
      case "rate_limited":
        return tr({ title: "Too many scans from this connection", body: "Brindlemoor’s server limits how many searches one connection makes. Retry {0}" }, delayText(run?.retryAfter ?? 0));
      case "busy":
        return tr({ title: "Brindlemoor’s server is busy", body: "It has answered as many scans as it can for now. Retry later" });
      case "not_configured":
        return tr({ title: "Scans aren’t switched on yet", body: "Brindlemoor’s server isn’t set up to find businesses yet." });
      case "not_allowed":
        return tr({
          title: "This copy of Brindlemoor can’t scan",
          body: "Brindlemoor’s server only answers the Brindlemoor desktop app and Brindlemoor’s own website. Open Brindlemoor from one of them and retry.",
        });
      default:
        return tr(GENERIC);
    }
  }
  switch (code) {
    case "network":
      return tr({ title: "Couldn’t connect", body: "The business listing servers didn’t answer. Check your connection (or a firewall) and retry" });
    case "rate_limited":
      return tr({ title: "Too many searches in a row", body: "The business listing servers limit how often one computer can search them. Wait a minute and retry" });
    case "busy":
      return tr({ title: "The business listing servers are busy", body: "They’re overloaded right now. Retry in a few minutes" });
    case "timeout":
      return tr({ title: "The search took too long", body: "The query took longer than 45 seconds. Retry, or use a smaller radius or fewer categories" });
    case "too_big":
      return tr({ title: "This area is too busy for one query", body: "The search couldn’t finish. Use a smaller radius or fewer categories" });
    default:
      return tr(GENERIC);
  }
}

export const PHASE_LABELS: Record<ScanPhase, string> = {
  geocoding: "Locating",
  discovering: "Finding businesses",
  enriching: "Checking websites",
  scoring: "Scoring",
  done: "Complete",
};

export function pluralOf(category: string): string {
  const c = categoryById(category);
  return c ? t(c.plural) : category;
}

/** The headline of a running scan at `now`. */
export function runningHeadline(scan: ScanRecord, now: number): string {
  const run = scan.osm;
  switch (scan.phase) {
    case "geocoding":
      return t("Locating {0}…", scan.address);
    case "discovering": {
      if (run?.waitUntil && run.waitUntil > now) {
        const seconds = Math.max(1, Math.ceil((run.waitUntil - now) / 1000));
        return run.provider === "osm" ? t("Pausing {0} s because the map server asked for a break…", seconds) : t("Pausing {0} s to stay within Brindlemoor’s search limit…", seconds);
      }
      if (run?.provider === "osm" && run.attempts > 0 && (run.categoriesDone ?? 0) === 0) return t("Finding businesses on OpenStreetMap…");
      if ((scan.categories?.length ?? 0) > 1 && run?.current) return t("Finding {0}… ({1} of {2} categories done)", pluralOf(run.current), run.categoriesDone ?? 0, scan.categories.length);
      return t("Finding businesses…");
    }
    case "enriching":
      return t("Checking websites — {0} of {1}…", run?.checked ?? 0, run?.toCheck ?? 0);
    case "scoring":
      return t("Scoring from known facts…");
    default:
      return t(PHASE_LABELS.done);
  }
}

/** Seconds since the current phase began. */
export function secondsInPhase(scan: ScanRecord, now: number): number {
  const at = scan.osm?.phaseAt;
  return typeof at === "number" ? Math.max(0, Math.floor((now - at) / 1000)) : 0;
}

/** A scan's title from its categories: "Dentists", "Dentists & Cafés", "Dentists, Cafés +2". */
export function categoryTitle(categories: readonly string[]): string {
  const plurals = categories.map(pluralOf);
  if (plurals.length === 1) return plurals[0]!;
  if (plurals.length === 2) return t("{0} & {1}", plurals[0], plurals[1]);
  return `${plurals.slice(0, 2).join(", ")} +${plurals.length - 2}`;
}

/** The notes shown under a finished scan's summary. */
export function finishedNotes(scan: ScanRecord, websitesListed: number): string[] {
  const run = scan.osm ?? ({} as Partial<ScanRun>);
  const notes: string[] = [];
  if (run.truncated) notes.push(`${t("This scan stopped looking once it found {0} businesses", scan.found)}. ${t("Use a smaller radius or fewer categories to see them all.")}`);
  if (run.capped?.length) notes.push(t("One search shows at most 60 businesses of a kind, and this area has more {0}. Scan a smaller radius to see the others.", run.capped.map(pluralOf).join(", ")));
  if (run.closed) notes.push(tn(run.closed, "{0} business listed as permanently closed was left out.", "{0} businesses listed as permanently closed were left out."));
  if (run.checksSkipped) notes.push(t("Website checks stopped early: this computer seemed to lose its connection. The rest are marked not checked; re-scan to check them."));
  if (run.checks === "desktop" && websitesListed > WEBSITE_CHECK_LIMIT) notes.push(t("The first {0} websites were checked; the others are marked not checked.", WEBSITE_CHECK_LIMIT));
  if (!scan.found && !scan.businessIds?.length) notes.push(t("Listing coverage varies from street to street. Try a larger radius or other categories."));
  return notes;
}

export const WEBSITE_CHECK_LIMIT = 300;

/** "just now", "5 min ago", "3 h ago", "yesterday" or the date in the user's locale: without Intl's relative formatter, whose first use is slow. */
export function agoText(at: number, now: number): string {
  const s = Math.max(0, Math.round((now - at) / 1000));
  if (s < 60) return t("just now");
  if (s < 3600) return t("{0} min ago", Math.floor(s / 60));
  if (s < 86_400) return t("{0} h ago", Math.floor(s / 3600));
  if (s < 172_800) return t("yesterday");
  return formatDate(at);
}
