// The domain an audit is filed under, as the checks look it up; empty when
// the website does not normalise.

import { auditDomain } from "../checks/domain.ts";

export function domainOf(address: string): string {
  return auditDomain(address) ?? "";
}
