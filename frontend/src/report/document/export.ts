// The standalone page of a report: the document tree rendered to text inside
// the client page shell. The PDF is this same page printed.

import { h } from "preact";
import { clientPage } from "../../export/page-shell.ts";
import { renderMarkup } from "../../export/render.ts";
import type { ReportDocumentProps } from "./context.ts";
import { ReportDocument } from "./ReportDocument.tsx";
import { REPORT_CSS } from "./styles.ts";

export { REPORT_CSS } from "./styles.ts";

export function exportReportHtml(props: ReportDocumentProps): string {
  const title = typeof props.report.title === "string" ? props.report.title : "";
  return clientPage({ title, lang: props.lang, css: REPORT_CSS, body: renderMarkup(h(ReportDocument, props)) });
}
