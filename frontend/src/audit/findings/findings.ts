// From the checks of an audit to its findings: each rule in a fixed order,
// the first rule that names a finding wins, most telling first.

import type { Finding } from "../types.ts";
import type { RuleContext } from "./context.ts";
import { checkReader, FindingSet } from "./read.ts";
import { reachRules } from "./rules-reach.ts";
import { categoryScoreRules, desktopSpeedRules, phoneSpeedRules } from "./rules-speed.ts";
import { techRules } from "./rules-tech.ts";
import { siteRules } from "./rules-site.ts";
import { mailRules } from "./rules-mail.ts";
import { copyrightRule, historyRule } from "./rules-freshness.ts";
import { SEVERITY_ORDER, sectionOf } from "./sections.ts";

export interface FindingOptions {
  /** Whether the business lists a website at all. */
  website: boolean;
  /** The listing's social page, for a business without a website. */
  socialPage?: string;
  bookingMatters: boolean;
  orderingMatters: boolean;
  now: number;
}

/** Higher value first, then the graver severity; otherwise the rules' order. */
export function compareFindings(a: Finding, b: Finding): number {
  return b.value - a.value || SEVERITY_ORDER.indexOf(a.severity) - SEVERITY_ORDER.indexOf(b.severity);
}

export function findings(checks: unknown, options: FindingOptions): Finding[] {
  if (!options.website) {
    const social = options.socialPage?.trim();
    return [{ id: "no_website", check: "site", severity: "high", value: 100, ...(social ? { s: social } : {}) }];
  }
  const out = new FindingSet();
  const ctx: RuleContext = { read: checkReader(checks), out, now: options.now, bookingMatters: options.bookingMatters, orderingMatters: options.orderingMatters };
  reachRules(ctx);
  phoneSpeedRules(ctx);
  desktopSpeedRules(ctx);
  techRules(ctx);
  siteRules(ctx);
  mailRules(ctx);
  historyRule(ctx);
  copyrightRule(ctx);
  categoryScoreRules(ctx, out.some((f) => sectionOf(f.id) === "seo"));
  return out.list().sort(compareFindings);
}
