// The e-mail that sends a proposal: a subject and five short paragraphs in the
// proposal's language. Every text is escaped into the HTML form; the plain
// form is what a `mailto:` address can carry.

import { localeFor, translate, type Lang } from "../i18n/i18n.ts";
import { FIRST_NAME_FIELD, escapeHtml } from "./operations.ts";

export interface EmailFacts {
  lang: Lang;
  agencyName: string;
  /** The sender's first name; "" when unknown (the agency signs). */
  memberFirstName: string;
  businessName: string;
  /** Absent when the offer is gone. */
  offer?: { name: string; sentence: string };
  validUntil?: number;
}

export interface ProposalEmail {
  subject: string;
  html: string;
  text: string;
}

/** A header may not hold a line break: one from settings would start a header of its own. */
function oneLine(value: string): string {
  return value.replace(/[\r\n]/g, " ");
}

function longMonthDay(ms: number, lang: Lang): string {
  return new Intl.DateTimeFormat(localeFor(lang), { month: "long", day: "numeric" }).format(ms);
}

export function proposalEmail(f: EmailFacts): ProposalEmail {
  const tr = (english: string, ...args: unknown[]) => translate(f.lang, english, args);
  const valid = typeof f.validUntil === "number" && Number.isFinite(f.validUntil) && f.validUntil > 0;
  const paragraphs = [
    tr("Hi {0},", FIRST_NAME_FIELD),
    f.offer
      ? tr("As promised, here’s our proposal for {0}: {1}, {2}.", f.businessName, f.offer.name, f.offer.sentence)
      : tr("As promised, here’s our proposal for {0}.", f.businessName),
    tr("Everything is fixed-price and in plain words. If anything is unclear, reply to this email and I’ll walk you through it."),
    valid ? tr("It’s valid until {0}. Happy to go through it together on a quick call.", longMonthDay(f.validUntil!, f.lang)) : tr("Happy to go through it together on a quick call."),
  ];
  const thanks = tr("Thanks,");
  const signer = f.memberFirstName || f.agencyName;
  return {
    subject: oneLine(tr("Your proposal from {0}", f.agencyName)),
    html: paragraphs.map((p) => `<p>${escapeHtml(p)}</p>`).join("") + `<p>${escapeHtml(thanks)}<br>${escapeHtml(signer)}</p>`,
    text: [...paragraphs, `${thanks}\n${signer}`].join("\n\n"),
  };
}

/** The address that opens the user's own mail program with the e-mail written. */
export function mailtoAddress(to: string, mail: ProposalEmail): string {
  const recipient = /^[^\s@<>"',;?&]+@[^\s@<>"',;?&]+$/.test(to) ? encodeURIComponent(to).replace(/%40/g, "@") : "";
  return `mailto:${recipient}?subject=${encodeURIComponent(mail.subject)}&body=${encodeURIComponent(mail.text.replace(/\n/g, "\r\n"))}`;
}
