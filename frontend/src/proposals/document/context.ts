// What the proposal document reads, worked out once from the workspace: the
// proposal, its business's name and contact, the offer with its quotes, the
// findings, and the agency's look. The same props draw the preview, the
// standalone page and the PDF.

import { lang as interfaceLang, type Lang } from "../../i18n/i18n.ts";
import { offerById } from "../../offers/offers.ts";
import { chosenOption, quotesOf, timeline, type TimelineStep } from "../../offers/quotes.ts";
import type { Finding, OfferRecord, ProposalRecord, Quote } from "../../offers/types.ts";
import { brandOf, DEFAULT_ACCENT } from "../../report/document/context.ts";
import { businessById } from "../../scan/records.ts";
import { cleanColour, type Branding } from "../../store/branding.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import type { Brand } from "../../export/brand.tsx";
import { contactOf } from "../../calls/contact.ts";
import { FINDINGS, type FindingSource } from "../findings.ts";
import { shownFindings } from "../operations.ts";

export interface ProposalDocumentProps {
  proposal: ProposalRecord;
  /** "" when the business is gone. */
  businessName: string;
  /** The contact's first name; "" when unknown. */
  firstName: string;
  offer: OfferRecord | undefined;
  /** Every option's quote, in the offer's order; the chosen one is `chosen`. */
  quotes: Quote[];
  chosen: Quote | undefined;
  steps: TimelineStep[];
  findings: Finding[];
  revenueFindings: Finding[];
  lang: Lang;
  currency: string;
  brand: Brand;
  accent: string;
}

export interface DocumentSettings {
  /** The workspace branding; its agency name already falls back to the workspace's name. */
  branding: Branding;
  currency: string;
  now: number;
  findings?: FindingSource;
}

export function proposalLang(p: Pick<ProposalRecord, "lang">): Lang {
  return p.lang ?? interfaceLang.value;
}

// Quotes are words in a language and amounts in a currency: worked out once per offer object.
const quoteCache = new WeakMap<OfferRecord, { key: string; quotes: Quote[] }>();

function quotesFor(offer: OfferRecord, lang: Lang, currency: string): Quote[] {
  const key = `${lang}|${currency}`;
  const known = quoteCache.get(offer);
  if (known && known.key === key) return known.quotes;
  const quotes = quotesOf(offer, lang, currency);
  quoteCache.set(offer, { key, quotes });
  return quotes;
}

export function proposalDocProps(doc: WorkspaceDoc, proposal: ProposalRecord, s: DocumentSettings): ProposalDocumentProps {
  const lang = proposalLang(proposal);
  const business = businessById(doc, proposal.businessId);
  const offer = offerById(doc, proposal.offerId);
  const quotes = offer ? quotesFor(offer, lang, s.currency) : [];
  const option = offer ? chosenOption(proposal, offer) : undefined;
  const findings = s.findings ?? FINDINGS;
  return {
    proposal,
    businessName: typeof business?.name === "string" ? business.name : "",
    firstName: business ? (contactOf(business).firstName ?? "") : "",
    offer,
    quotes,
    chosen: quotes.find((q) => q.option === option),
    steps: offer ? timeline(offer, lang) : [],
    findings: proposal.includeDiagnosis ? shownFindings(doc, proposal, business, { now: s.now, findings }) : [],
    revenueFindings: proposal.includeAudit && business ? findings.revenue(doc, business, s.now) : [],
    lang,
    currency: s.currency,
    brand: brandOf({ whiteLabel: true, ...(s.branding.agencyName ? { agencyName: s.branding.agencyName } : {}), ...(s.branding.logoText ? { logoText: s.branding.logoText } : {}) }),
    accent: cleanColour(s.branding.accent) ?? DEFAULT_ACCENT,
  };
}
