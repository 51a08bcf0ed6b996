// The unsubscribe footer every outgoing message carries: who is writing and
// where they are (anti-spam law asks for a postal address), and how to stop
// the mail. The engine refuses HTML without the footer's marker, so it is
// made and replaced here, never typed by hand.

import { t } from "../i18n/i18n.ts";
import { escapeHtml } from "./html.ts";
import { COMPLIANCE_FOOTER_MARKER } from "./records.ts";

export const FOOTER_LINE = "Don’t want emails like this? Reply “unsubscribe” and we won’t email you again.";

const FOOTER_STYLE = "margin-top:24px;padding-top:12px;border-top:1px solid #e5e5ea;color:#8e8e93;font-size:12px;line-height:1.5";

const MARKER_ATTRIBUTE = COMPLIANCE_FOOTER_MARKER.split("=")[0]!;
/** A paragraph carrying the marker, however its attribute is quoted. */
const MARKED_PARAGRAPH = new RegExp(`<p\\b[^>]*?\\s${MARKER_ATTRIBUTE}\\s*=\\s*(["']?)footer\\1(?=[\\s/>])[^>]*>[\\s\\S]*?</p\\s*>`, "gi");

/** The footer paragraph: the sender's business and address (else the agency's name), then the way out. */
export function complianceFooterHtml(footerText: string, agencyName: string): string {
  const who = footerText.trim() || agencyName.trim();
  return `<p ${COMPLIANCE_FOOTER_MARKER} style="${FOOTER_STYLE}">${escapeHtml(who)}<br>${escapeHtml(t(FOOTER_LINE))}</p>`;
}

/** The HTML with every marked paragraph replaced by `footer`, or with `footer` added when it has none. */
export function withComplianceFooter(html: string, footer: string): string {
  MARKED_PARAGRAPH.lastIndex = 0;
  if (!MARKED_PARAGRAPH.test(html)) return html + footer;
  return html.replace(MARKED_PARAGRAPH, () => footer);
}

export function withoutComplianceFooter(html: string): string {
  return html.replace(MARKED_PARAGRAPH, "");
}
