// The homepage facts of a business (the shape the scan's website check
// stores) derived from an audit, so the businesses list and scoring see what
// the audit saw. Fields of the checker's own reading come from its source;
// the page's facts from the site record and the home page.

import type { SiteAudit } from "../../bridge/contract.ts";
import type { SiteFacts } from "../../scan/records.ts";
import type { SiteRecord } from "../types.ts";
import { cut } from "./text.ts";

export const FACTS_TITLE_CHARS = 120;

export function factsFromAudit(audit: SiteAudit, site: SiteRecord | null, generator: string): SiteFacts {
  const src = audit.source;
  const facts: SiteFacts = {
    checkedAt: audit.checkedAt,
    url: src.url,
    finalUrl: src.finalUrl,
    ok: src.ok,
    status: src.status,
    https: src.https,
    certValid: audit.certValid,
    responseMs: audit.responseMs,
    bytes: audit.bytes,
    truncated: src.truncated,
    viewport: site?.mobile.viewport ?? false,
    title: site ? cut(site.seo.title, FACTS_TITLE_CHARS) : "",
    description: site ? site.seo.description !== "" : false,
    generator: site ? generator : "",
    copyrightYear: site?.copyrightYear ?? 0,
    booking: site ? [...site.conversion.booking].sort() : [],
    social: site ? [...site.conversion.social].sort() : [],
  };
  if (src.error) facts.error = src.error;
  return facts;
}
