// "Send by email": until the program has its own mail composer, the user's
// mail program opens with the proposal's e-mail written (a mailto: address
// through the desktop's link opener), and the proposal notes that the
// composer was opened, so the send is recognised when it shows in the mail.

import { t } from "../../i18n/i18n.ts";
import { offerById } from "../../offers/offers.ts";
import { chosenOption, quoteOf } from "../../offers/quotes.ts";
import { contactOf } from "../../calls/contact.ts";
import { proposalLang } from "../../proposals/document/context.ts";
import { mailtoAddress, proposalEmail } from "../../proposals/email.ts";
import { noteComposerOpened } from "../../proposals/operations.ts";
import { proposalById, proposalRow } from "../../proposals/records.ts";
import { businessById } from "../../scan/records.ts";
import { app, toast } from "../../shell/app-context.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { change, currentDoc, envOf, restoreRow, workspaceBranding, workspaceCurrency } from "../proposals/actions.ts";

/** The member's own first name, or "" (the agency then signs). */
function memberFirstName(doc: WorkspaceDoc): string {
  const me = doc.members.find((m) => m.id === doc.meId) as { name?: unknown } | undefined;
  return typeof me?.name === "string" ? (me.name.trim().split(/\s+/)[0] ?? "") : "";
}

function openExternal(url: string): void {
  const bridge = app().bridge;
  if (bridge) bridge.openExternal(url);
  else window.location.href = url;
}

export function sendByEmail(id: string): void {
  const doc = currentDoc();
  const p = proposalById(doc, id);
  const before = proposalRow(doc, id);
  if (!p || !before) return;
  const business = businessById(doc, p.businessId);
  const offer = offerById(doc, p.offerId);
  const option = offer ? chosenOption(p, offer) : undefined;
  const lang = proposalLang(p);
  const mail = proposalEmail({
    lang,
    agencyName: workspaceBranding().agencyName ?? "",
    memberFirstName: memberFirstName(doc),
    businessName: typeof business?.name === "string" ? business.name : "",
    ...(offer && option ? { offer: { name: offer.name, sentence: quoteOf(offer, option, lang, workspaceCurrency()).sentence } } : {}),
    validUntil: p.validUntil,
  });
  openExternal(mailtoAddress((business && contactOf(business).email) || "", mail));
  change((d) => noteComposerOpened(d, id, envOf(d)));
  toast(t("Your mail program opened with the proposal’s e-mail"), {
    description: t("When the e-mail shows in your sent mail, the proposal is marked as sent."),
    undo: () => restoreRow(before),
  });
}
