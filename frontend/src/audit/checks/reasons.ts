// What a check's state and reason word say to the user, in the live view, the
// report and the single-check tools. Unknown words (a newer program's) read
// as a plain failure rather than as the word itself.

import { t, tn } from "../../i18n/i18n.ts";

/** The sentence for a check that did not finish; `seconds` is the wait left after a rate limit. */
export function reasonText(reason: string | undefined, seconds?: number): string {
  switch (reason) {
    case "invalid_url": return t("This isn’t a website address we can check.");
    case "no_website": return t("This business has no website.");
    case "not_run": return t("Not run yet.");
    case "timeout": return t("It took too long to answer.");
    case "offline": return t("This computer seems to be offline.");
    case "network": return t("The connection failed.");
    case "aborted": return t("Stopped.");
    case "unavailable": return t("The service couldn’t answer. Try again later.");
    case "busy": return t("The web archive is busy. Try again in a minute.");
    case "rate_limited": return seconds && seconds > 0 ? rateLimitedFor(seconds) : t("Google asked us to slow down. Try again later.");
    case "too_large": return t("The answer was too large to read.");
    case "no_content": return t("The page showed nothing to measure.");
    case "unreachable": return t("Google couldn’t load the website.");
    case "no_domain": return t("This domain doesn’t exist.");
    case "http": return t("The website answered with an error page.");
    case "not_html": return t("The address isn’t a web page.");
    case "blocked": return t("The website’s address isn’t on the public internet.");
    case "redirects": return t("The website redirects too many times.");
    case "dns": return t("The website’s name doesn’t exist.");
    case "refused": return t("The website refused the connection.");
    case "tls": return t("The website’s secure connection failed.");
    default: return t("The check failed.");
  }
}

function rateLimitedFor(seconds: number): string {
  if (seconds < 120) return tn(seconds, "Google asked us to slow down. Try again in {0} second.", "Google asked us to slow down. Try again in {0} seconds.");
  const minutes = Math.ceil(seconds / 60);
  return tn(minutes, "Google asked us to slow down. Try again in {0} minute.", "Google asked us to slow down. Try again in {0} minutes.");
}

/** A check that needs the website checker of the desktop program. */
export function windowsOnlyText(): string {
  return t("This check needs the Brindlemoor Windows app.");
}
