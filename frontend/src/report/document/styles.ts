// The report's stylesheet. Every rule hangs from the document's class, so the
// in-app preview can add the very same text to the program's page without
// touching anything else on it, and the standalone page adds it after the
// page shell's own rules.
//
// On paper: the cover is a page of its own; a figure, a table, and a
// section's head with its first paragraph never break across pages; table
// headers repeat; colours print whatever the dialog's "background graphics"
// says, since blocks of colour are SVG or marked to print exactly.

import { sheetCss, SYSTEM_FONTS } from "../../export/page-shell.ts";
import { DOCUMENT_CLASS } from "./ReportDocument.tsx";

const S = `.${DOCUMENT_CLASS}`;

const FIGURE_CSS = `
${S} .fig-bars { display: grid; grid-template-columns: minmax(30%, max-content) 1fr auto; gap: 2.2mm 4mm; align-items: center; margin-top: 4mm; break-inside: avoid; page-break-inside: avoid; }
${S} .fig-bar-row { display: contents; }
${S} .fig-bar { display: block; width: 100%; height: 10px; }
${S} .fig-bar-value { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; font-weight: 600; }
${S} .fig-bar-share { color: #6e6e73; font-weight: 400; }
${S} .fig-tiles { display: grid; grid-template-columns: repeat(4, minmax(0, 1fr)); gap: 3mm; margin-top: 4mm; break-inside: avoid; page-break-inside: avoid; }
${S} .fig-tile { border: 1px solid #d2d2d7; border-radius: 8px; padding: 3mm 3.5mm; }
${S} .fig-tile-value { font-size: 19pt; font-weight: 700; line-height: 1.1; font-variant-numeric: tabular-nums; }
${S} .fig-tile-label { margin-top: 1.2mm; font-size: 8.5pt; line-height: 1.3; color: #6e6e73; }
${S} .fig-map { display: block; width: 100%; height: auto; border: 1px solid #d9dde3; border-radius: 6px; }
${S} .fig-key { display: flex; flex-wrap: wrap; gap: 1mm 6mm; margin: 2.5mm 0 0; padding: 0; list-style: none; font-size: 9pt; }
${S} .fig-key li { display: flex; align-items: center; gap: 1.6mm; }
${S} .fig-swatch { flex: none; width: 10px; height: 10px; }
${S} .fig-key-count { color: #6e6e73; font-variant-numeric: tabular-nums; }
${S} .fig-stack-bar { display: block; width: 100%; height: 14px; border-radius: 3px; }
${S} .fig-histogram { display: block; width: 100%; height: auto; font-family: inherit; }
${S} .fig-map text { font-family: inherit; }
${S} .fig-meter { display: block; width: 22mm; height: 8px; }
`;

const DOCUMENT_CSS = `
${S} { color: #1d1d1f; font-family: ${SYSTEM_FONTS}; font-size: 10.5pt; line-height: 1.5; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
${S} *, ${S} *::before, ${S} *::after { box-sizing: border-box; }
${S} .doc-accent-bar { display: block; width: 100%; height: 8px; margin-bottom: 14mm; }
${S} .doc-brand { display: flex; align-items: center; gap: 3mm; font-size: 12pt; font-weight: 600; }
${S} .doc-mark { display: inline-flex; align-items: center; justify-content: center; min-width: 10mm; height: 10mm; padding: 0 2.5mm; border-radius: 2mm; color: #fff; font-size: 11pt; font-weight: 700; letter-spacing: .02em; white-space: nowrap; }
${S} .doc-eyebrow { margin: 14mm 0 2mm; color: #6e6e73; font-size: 9pt; font-weight: 600; letter-spacing: .08em; text-transform: uppercase; }
${S} h1 { margin: 0 0 3mm; font-size: 26pt; font-weight: 700; line-height: 1.15; overflow-wrap: anywhere; }
${S} .doc-prepared { margin: 0 0 9mm; color: #3a3a3c; }
${S} .doc-foot { margin: 4mm 0 0; color: #6e6e73; font-size: 9.5pt; }
${S} .doc-cover .doc-map { break-inside: avoid; page-break-inside: avoid; }
${S} .doc-section { margin: 0 0 9mm; }
${S} .doc-keep { break-inside: avoid; page-break-inside: avoid; }
${S} .doc-section-head { display: flex; align-items: baseline; gap: 3mm; margin: 0 0 3mm; padding-top: 4mm; border-top: 1px solid #d2d2d7; font-size: 15pt; line-height: 1.25; break-after: avoid; page-break-after: avoid; }
${S} .doc-num { color: var(--accent-ink); font-size: 10pt; font-weight: 700; font-variant-numeric: tabular-nums; }
${S} .doc-section p { margin: 0 0 3mm; white-space: pre-line; orphans: 3; widows: 3; overflow-wrap: anywhere; }
${S} .doc-section p.doc-ai { padding-left: 3mm; border-left: 2px solid #c7c7cc; }
${S} .doc-section p.doc-ai-note { color: #6e6e73; font-size: 8.5pt; }
${S} .doc-section p.doc-note, ${S} .doc-note { margin: 2mm 0 0; color: #6e6e73; font-size: 8.5pt; }
${S} .doc-figure { margin: 4mm 0 0; break-inside: avoid; page-break-inside: avoid; }
${S} table { width: 100%; border-collapse: collapse; font-size: 9.5pt; }
${S} thead { display: table-header-group; }
${S} tr { break-inside: avoid; page-break-inside: avoid; }
${S} th { padding: 1.6mm 2mm; border-bottom: 1px solid #c7c7cc; color: #6e6e73; font-weight: 600; text-align: left; }
${S} td { padding: 1.6mm 2mm; border-bottom: 1px solid #ececf0; overflow-wrap: anywhere; }
${S} .num { text-align: right; font-variant-numeric: tabular-nums; }
${S} th.doc-name { width: 42%; }
${S} .doc-score { font-weight: 700; }
${S} .doc-footer { margin-top: 10mm; padding-top: 3mm; border-top: 1px solid #d2d2d7; color: #6e6e73; font-size: 8.5pt; break-inside: avoid; page-break-inside: avoid; }
${S} .doc-footer p { margin: 0 0 1.5mm; }
${S} .doc-footer strong { color: #1d1d1f; }
${S} a { color: inherit; }
@media print {
  ${S} .doc-cover { break-after: page; page-break-after: always; }
}
`;

/** The document's whole stylesheet: paper sheets, the document and its figures, all under its class. */
export const REPORT_CSS = sheetCss(S) + DOCUMENT_CSS + FIGURE_CSS;
