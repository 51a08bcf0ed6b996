// The audit document's look, the same rules inside the program (scoped to
// its class) and in the exported page.

import { SYSTEM_FONTS, sheetCss } from "../../export/page-shell.ts";

export const AUDIT_CSS = `
${sheetCss(".audit-doc")}
.audit-doc { font-family: ${SYSTEM_FONTS}; color: #1d1d1f; line-height: 1.45; }
.audit-doc .doc-accent-bar { display: block; width: 100%; height: 6px; margin-bottom: 12px; }
.audit-doc .doc-brand { display: flex; align-items: center; gap: 8px; font-weight: 600; margin-bottom: 16px; }
.audit-doc .doc-mark { color: #fff; border-radius: 6px; padding: 2px 8px; font-size: 13px; }
.audit-doc h1 { font-size: 26px; margin: 0 0 4px; }
.audit-doc h2 { font-size: 17px; margin: 22px 0 8px; }
.audit-doc h3 { font-size: 15px; margin: 14px 0 6px; }
.audit-doc h4 { font-size: 14px; margin: 0 0 2px; }
.audit-doc p { margin: 2px 0; }
.audit-doc-head { display: flex; justify-content: space-between; align-items: center; gap: 16px; }
.audit-kicker { text-transform: uppercase; letter-spacing: .06em; font-size: 12px; color: #5f6368; }
.audit-site { color: #5f6368; }
.audit-badge { display: inline-flex; flex-direction: column; align-items: center; gap: 2px; }
.audit-badge-score { font-weight: 600; font-size: 14px; }
.audit-badge-none { color: #5f6368; font-style: italic; }
.audit-bars { list-style: none; margin: 0; padding: 0; }
.audit-bar-row { display: grid; grid-template-columns: 9em 1fr 6.5em; align-items: center; gap: 10px; padding: 3px 0; }
.audit-bar { width: 100%; height: 8px; }
.audit-bar-value { text-align: right; font-variant-numeric: tabular-nums; font-size: 13px; }
.audit-findings ul { list-style: none; margin: 0; padding: 0; }
.audit-finding { border-left: 4px solid #dadce0; padding: 6px 10px; margin: 6px 0; break-inside: avoid; }
.audit-finding.sev-high { border-color: #c5221f; }
.audit-finding.sev-medium { border-color: #a15c00; }
.audit-finding.sev-low { border-color: #80868b; }
.audit-detail { color: #3c4043; }
.audit-pitch { color: #174ea6; }
.audit-change { break-inside: avoid; }
.audit-doc-foot { margin-top: 28px; padding-top: 8px; border-top: 1px solid #dadce0; color: #5f6368; font-size: 12px; }
`;
