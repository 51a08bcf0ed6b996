// The proposal's stylesheet: the report's (sheet, brand, headings, sections,
// footer), so both read as one agency's paperwork, and the few blocks only a
// proposal has, each hanging from the proposal's class.

import { REPORT_CSS } from "../../report/document/styles.ts";
import { PROPOSAL_CLASS } from "./ProposalDocument.tsx";

const S = `.${PROPOSAL_CLASS}`;

const OWN_CSS = `
${S} .doc-eyebrow { margin-top: 12mm; }
${S} .prop-intro { margin: 0 0 8mm; }
${S} .prop-intro p { margin: 0 0 3mm; overflow-wrap: anywhere; }
${S} .prop-intro ul, ${S} .prop-intro ol { margin: 0 0 3mm; padding-left: 6mm; }
${S} .prop-findings, ${S} .prop-includes { margin: 0; padding-left: 5mm; }
${S} .prop-findings li, ${S} .prop-includes li, ${S} .prop-plan li { margin: 0 0 1.5mm; overflow-wrap: anywhere; }
${S} .prop-offer-name { font-size: 12pt; }
${S} .prop-sub { margin: 4mm 0 2mm; font-size: 11pt; }
${S} .prop-plan { margin: 0; padding-left: 6mm; }
${S} .prop-chosen { padding: 4mm 5mm; border: 1px solid #d2d2d7; border-left: 4px solid var(--accent); border-radius: 6px; }
${S} .prop-chosen p { margin: 0 0 1.5mm; }
${S} .prop-label { font-weight: 700; font-size: 12pt; }
${S} .prop-total strong { font-size: 16pt; font-variant-numeric: tabular-nums; }
${S} .prop-setup { color: #3a3a3c; }
${S} .prop-others { margin-top: 3mm; color: #6e6e73; font-size: 9pt; }
${S} .prop-others p { margin: 0 0 1mm; font-weight: 600; }
${S} .prop-others ul { margin: 0; padding-left: 5mm; }
${S} .prop-timeline { display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); gap: 4mm; margin: 0; padding: 0; list-style: none; }
${S} .prop-timeline li { display: flex; flex-direction: column; gap: 1mm; padding-top: 2mm; border-top: 3px solid var(--accent); }
${S} .prop-valid { margin: 0 0 4mm; font-size: 11pt; }
`;

export const PROPOSAL_CSS = REPORT_CSS + OWN_CSS;
