// The domain's mail records: can it receive mail, and will its own mail be
// believed.

import { doneData } from "./read.ts";
import type { RuleContext } from "./context.ts";

const SPF_BROKEN = ["multiple", "too_many_lookups", "neutral"];
const DMARC_WEAK = ["monitor_only", "no_policy", "multiple"];

export function mailRules({ read, out }: RuleContext): void {
  const mail = doneData(read, "email");
  if (!mail) return;
  if (mail.mxProblem === "none") out.add("no_mx", "email", "high", 86);
  if (mail.spfProblem === "plus_all") out.add("spf_plus_all", "email", "high", 68);
  if (mail.dmarcProblem === "missing") out.add("no_dmarc", "email", "medium", 64);
  if (mail.spfProblem === "missing") out.add("no_spf", "email", "medium", 60);
  else if (SPF_BROKEN.includes(String(mail.spfProblem))) out.add("spf_broken", "email", "medium", 48);
  if (DMARC_WEAK.includes(String(mail.dmarcProblem))) out.add("dmarc_weak", "email", "low", 38);
}
