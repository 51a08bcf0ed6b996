// The audit as a standalone page for the client: the document tree inside
// the client page shell (its own policy, no script, nothing to load).

import { h } from "preact";
import { clientPage } from "../../export/page-shell.ts";
import { renderMarkup } from "../../export/render.ts";
import { translate } from "../../i18n/i18n.ts";
import { AuditDocument, type AuditDocumentProps } from "./AuditDocument.tsx";
import { AUDIT_CSS } from "./styles.ts";

export function exportAuditHtml(props: AuditDocumentProps): string {
  const title = translate(props.lang, "Website audit: {0}", [props.name]);
  return clientPage({ title, lang: props.lang, css: AUDIT_CSS, body: renderMarkup(h(AuditDocument, props)) });
}
