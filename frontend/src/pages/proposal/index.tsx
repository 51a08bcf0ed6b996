// One proposal: the editor on the left, the document as the client will read
// it on the right (always on white paper), and everything that moves it on:
// drafting its words, sending it, recording the answer, and getting it out.

import { useEffect, useRef, useState } from "preact/hooks";
import { lang as interfaceLang, t } from "../../i18n/i18n.ts";
import { answerLabel, isOpen, proposalById, statusLabel } from "../../proposals/records.ts";
import { draftAvailable, draftProposal, DraftFailed, type DraftPhase } from "../../proposals/ai-draft.ts";
import { proposalDocProps, type ProposalDocumentProps } from "../../proposals/document/context.ts";
import { exportProposalHtml, PROPOSAL_CSS } from "../../proposals/document/export.ts";
import { openInBrowser, printOrSave, PrintLayer, saveAsFile, type ClientDocument } from "../../export/document-actions.tsx";
import { ProposalDocument } from "../../proposals/document/ProposalDocument.tsx";
import { FINDINGS } from "../../proposals/findings.ts";
import { acceptInPreview, declineInPreview, markSent, recordAnswer, reopenProposal } from "../../proposals/operations.ts";
import type { ProposalRecord } from "../../offers/types.ts";
import { businessById } from "../../scan/records.ts";
import { app, toast } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import type { PageProps } from "../../shell/page-props.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import { change, currentDoc, duplicateAndOpen, envOf, now, removeWithUndo, restoreRow, stepWithUndo, workspaceBranding, workspaceCurrency } from "../proposals/actions.ts";
import { AnswerDialog, MarkSentDialog, PreviewDialog } from "./dialogs.tsx";
import { Editor } from "./Editor.tsx";
import { sendByEmail } from "./sending.ts";
import "./proposal.css";

const LIST = "#/proposals";

function NotFound() {
  return (
    <section class="page proposal-missing">
      <PageHeader purpose={t("Proposal not found")} />
      <div class="empty-state" role="status">
        <p class="empty-title">{t("This proposal doesn’t exist")}</p>
        <p>{t("It may have been removed.")}</p>
        <a class="button" href={LIST}>
          {t("Back to proposals")}
        </a>
      </div>
    </section>
  );
}

/** The copy of the address a proposal will have once proposals can be shared. */
async function copyLink(id: string): Promise<void> {
  const link = `/p/${encodeURIComponent(id)}`;
  try {
    await navigator.clipboard.writeText(link);
    toast(t("Link copied — not live yet"), { description: link });
  } catch {
    toast(t("Couldn’t copy the link"), { tone: "danger", description: link });
  }
}

/** The proposal as its ways out hand it on. */
function clientDocument(props: ProposalDocumentProps): ClientDocument {
  return { title: props.proposal.title, html: () => exportProposalHtml(props), view: <ProposalDocument {...props} /> };
}

const pdfTexts = () => ({ tooLarge: t("This proposal is too large to save as a PDF."), failed: t("The proposal couldn’t be turned into a PDF.") });

type Asking = "sent" | "answer" | "preview" | null;

/** Drafting with the AI: one run at a time, its phase shown, cancelled when the page goes. */
function useDrafting(id: string) {
  const [phase, setPhase] = useState<DraftPhase | null>(null);
  const [notes, setNotes] = useState<readonly string[]>([]);
  const running = useRef<AbortController | null>(null);
  useEffect(() => () => running.current?.abort(), []);
  const start = async () => {
    if (running.current) return;
    const controller = new AbortController();
    running.current = controller;
    setNotes([]);
    try {
      const done = await draftProposal(id, { doc: currentDoc, change, env: envOf, agencyName: workspaceBranding().agencyName ?? "", onProgress: setPhase }, controller.signal);
      setNotes(done.notes);
      toast(t("Words drafted with AI"), { undo: () => restoreRow(done.before) });
    } catch (error) {
      if (!controller.signal.aborted) {
        setNotes(error instanceof DraftFailed ? error.notes : []);
        toast(t("Couldn’t draft the words"), { tone: "danger", description: error instanceof Error ? error.message : "" });
      }
    } finally {
      running.current = null;
      setPhase(null);
    }
  };
  return { phase, notes, start, cancel: () => running.current?.abort() };
}

function phaseText(phase: DraftPhase): string {
  return phase === "thinking" ? t("The AI is thinking…") : t("The AI is writing…");
}

function Actions({ p, props, drafting, ask }: { p: ProposalRecord; props: ProposalDocumentProps; drafting: ReturnType<typeof useDrafting>; ask(what: Asking): void }) {
  const available = draftAvailable();
  const reopen = () => stepWithUndo((doc, env) => reopenProposal(doc, p.id, env), t("Proposal reopened"));
  return (
    <div class="proposal-actions" role="toolbar" aria-label={t("Proposal actions")}>
      <button type="button" class="button" name="draft-ai" disabled={!available || drafting.phase !== null} onClick={() => void drafting.start()}>
        {t("Draft with AI")}
      </button>
      {p.status === "draft" && (
        <>
          <button type="button" class="button primary" name="send-email" onClick={() => sendByEmail(p.id)}>
            {t("Send by email")}
          </button>
          <button type="button" class="button" name="mark-sent" onClick={() => ask("sent")}>
            {t("Mark as sent")}
          </button>
        </>
      )}
      {(p.status === "sent" || p.status === "viewed") && (
        <button type="button" class="button primary" name="record-answer" onClick={() => ask("answer")}>
          {t("Record answer")}
        </button>
      )}
      {!isOpen(p.status) && (
        <button type="button" class="button" name="reopen" onClick={reopen}>
          {t("Reopen")}
        </button>
      )}
      <button type="button" class="button" name="preview" onClick={() => ask("preview")}>
        {t("Preview as client")}
      </button>
      <button type="button" class="button" name="open-in-browser" onClick={() => void openInBrowser(clientDocument(props))}>
        {t("Open in browser")}
      </button>
      <button type="button" class="button" name="save-pdf" onClick={() => void printOrSave(clientDocument(props), pdfTexts())}>
        {t("Save as PDF")}
      </button>
      <button type="button" class="button" name="save-page" onClick={() => saveAsFile(clientDocument(props))}>
        {t("Save page as file")}
      </button>
      <button type="button" class="button" name="copy-link" onClick={() => void copyLink(p.id)}>
        {t("Copy link (not live yet)")}
      </button>
      <button type="button" class="button" name="duplicate" onClick={() => duplicateAndOpen(p.id)}>
        {t("Duplicate")}
      </button>
      <button type="button" class="button danger" name="remove" onClick={() => removeWithUndo(p.id) && navigate("/proposals")}>
        {t("Remove")}
      </button>
    </div>
  );
}

function AiLine({ drafting }: { drafting: ReturnType<typeof useDrafting> }) {
  if (!draftAvailable()) {
    return (
      <p class="note proposal-ai-off" role="note">
        {t("Drafting with AI needs an AI provider.")} <a href="#/settings/ai">{t("Settings → AI")}</a>
      </p>
    );
  }
  return (
    <>
      {drafting.phase && (
        <p class="note proposal-progress" role="status">
          {phaseText(drafting.phase)}{" "}
          <button type="button" class="button small" onClick={drafting.cancel}>
            {t("Cancel")}
          </button>
        </p>
      )}
      {drafting.notes.length > 0 && (
        <div class="note proposal-dropped" role="note">
          <p>{t("Text that was left out:")}</p>
          <ul>
            {drafting.notes.map((n) => (
              <li>{n}</li>
            ))}
          </ul>
        </div>
      )}
    </>
  );
}

export default function ProposalPage({ params }: PageProps) {
  const doc = app().store.current.value.doc;
  const p = proposalById(doc, params.id ?? "");
  const drafting = useDrafting(params.id ?? "");
  const [asking, ask] = useState<Asking>(null);
  if (!p) return <NotFound />;
  const at = now();
  const currency = workspaceCurrency();
  const props = proposalDocProps(doc, p, { branding: workspaceBranding(), currency, now: at });
  const business = businessById(doc, p.businessId);
  const lang = p.lang ?? interfaceLang.value;
  const label = answerLabel(p, interfaceLang.value) ?? statusLabel(p.status, interfaceLang.value);
  const close = () => ask(null);
  return (
    <section class="page proposal-page">
      <style>{PROPOSAL_CSS}</style>
      <header class="proposal-top">
        <a class="back-link" href={LIST}>
          {t("Proposals")}
        </a>
        <h1>{p.title || t("Untitled proposal")}</h1>
        <p class="muted">
          <span class={`status-chip status-${p.status}`} data-status={p.status}>
            {label}
          </span>{" "}
          {business ? business.name : t("The business is gone")}
        </p>
        <Actions p={p} props={props} drafting={drafting} ask={ask} />
        <AiLine drafting={drafting} />
      </header>
      <div class="proposal-split">
        <Editor doc={doc} proposal={p} currency={currency} lang={lang} hasRevenueFindings={business ? FINDINGS.revenue(doc, business, at).length > 0 : false} />
        <div class="proposal-paper" aria-label={t("Preview")}>
          <ProposalDocument {...props} />
        </div>
      </div>
      {asking === "sent" && (
        <MarkSentDialog
          now={at}
          onClose={close}
          onDone={(sentAt) => {
            close();
            stepWithUndo((d, env) => markSent(d, p.id, { at: sentAt }, env), t("Proposal marked as sent"));
          }}
        />
      )}
      {asking === "answer" && (
        <AnswerDialog
          now={at}
          offer={props.offer}
          optionId={p.optionId}
          currency={currency}
          onClose={close}
          onDone={(answer) => {
            close();
            stepWithUndo((d, env) => recordAnswer(d, p.id, answer, env), answer.outcome === "accepted" ? t("Acceptance recorded") : t("Answer recorded"));
          }}
        />
      )}
      {asking === "preview" && (
        <PreviewDialog
          props={props}
          open={isOpen(p.status)}
          onClose={close}
          onAccept={(name) => {
            close();
            stepWithUndo((d, env) => acceptInPreview(d, p.id, name, env), t("Accepted in the preview"), t("Simulated: no one was contacted."));
          }}
          onDecline={() => {
            close();
            stepWithUndo((d, env) => declineInPreview(d, p.id, env), t("Declined in the preview"), t("Simulated: no one was contacted."));
          }}
        />
      )}
      <PrintLayer />
    </section>
  );
}
