// Whether the website is there at all: a domain that does not exist, a home
// page that did not load, or a page Google could not load.

import { failedWith, type CheckReader } from "./read.ts";
import type { RuleContext } from "./context.ts";

/** Site failures that mean the home page did not load. */
const DOWN_WORDS = ["refused", "http", "redirects", "not_html", "tls", "timeout"];

/**
 * Answers from a site that is up but turns the checker away (a bot wall or a
 * rate limit): like a timeout, they say nothing on their own about the site.
 */
const REFUSING_STATUSES = [401, 403, 429];

/** PageSpeed failures that mean Google could not load the page either. */
const SPEED_DOWN_WORDS = ["unreachable", "no_content"];

export function domainDead(read: CheckReader): "email" | "site" | null {
  if (failedWith(read, "email", "no_domain")) return "email";
  if (failedWith(read, "site", "dns")) return "site";
  return null;
}

/** A site failure that needs PageSpeed's failure too before the site counts as down. */
function inconclusive(reason: string, httpStatus: number | null): boolean {
  return reason === "timeout" || (reason === "http" && httpStatus !== null && REFUSING_STATUSES.includes(httpStatus));
}

export function reachRules({ read, out }: RuleContext): void {
  const dead = domainDead(read);
  if (dead) {
    out.add("domain_dead", dead, "high", 96);
    return;
  }
  const site = read("site");
  const speed = read("speed");
  const speedDone = speed?.status === "done" && speed.data !== null;
  const speedDown = failedWith(read, "speed", ...SPEED_DOWN_WORDS);
  if (site && site.status === "failed" && DOWN_WORDS.includes(site.reason) && !speedDone && (speedDown || !inconclusive(site.reason, site.httpStatus))) {
    out.add("site_down", "site", "high", 94, { s: site.reason });
  } else if (speedDown) {
    out.add("speed_unreachable", "speed", "medium", 60);
  }
}
