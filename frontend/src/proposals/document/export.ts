// The standalone page of a proposal: the document tree rendered to text
// inside the client page shell. The PDF is this same page printed.

import { h } from "preact";
import { clientPage } from "../../export/page-shell.ts";
import { renderMarkup } from "../../export/render.ts";
import type { ProposalDocumentProps } from "./context.ts";
import { ProposalDocument } from "./ProposalDocument.tsx";
import { PROPOSAL_CSS } from "./styles.ts";

export { PROPOSAL_CSS } from "./styles.ts";

export function exportProposalHtml(props: ProposalDocumentProps): string {
  return clientPage({ title: props.proposal.title, lang: props.lang, css: PROPOSAL_CSS, body: renderMarkup(h(ProposalDocument, props)) });
}
