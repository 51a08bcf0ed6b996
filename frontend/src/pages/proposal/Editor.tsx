// The left side of the proposal page: its title, introduction, offer and way
// to pay, what it shows, and its language. Every edit goes straight to the
// workspace, and the document beside it follows.

import { lang as interfaceLang, t, type Lang } from "../../i18n/i18n.ts";
import { offersOf } from "../../offers/offers.ts";
import { chosenOption, quoteOf } from "../../offers/quotes.ts";
import type { OfferRecord, ProposalRecord } from "../../offers/types.ts";
import { updateProposal, type ProposalChange } from "../../proposals/operations.ts";
import { MAX_TITLE } from "../../proposals/records.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { change, envOf } from "../proposals/actions.ts";
import { IntroEditor } from "./IntroEditor.tsx";

function edit(id: string, c: ProposalChange): void {
  change((doc) => updateProposal(doc, id, c, envOf(doc)));
}

/** The offers a proposal may pick: those not archived, and its own whatever it is. */
function offerChoices(doc: WorkspaceDoc, current: string): OfferRecord[] {
  return offersOf(doc).filter((o) => (!o.archived && o.paymentOptions.length > 0) || o.id === current);
}

export interface EditorProps {
  doc: WorkspaceDoc;
  proposal: ProposalRecord;
  currency: string;
  lang: Lang;
  /** Whether the revenue estimate found anything: its switch shows only then. */
  hasRevenueFindings: boolean;
}

export function Editor({ doc, proposal: p, currency, lang, hasRevenueFindings }: EditorProps) {
  const offers = offerChoices(doc, p.offerId);
  const offer = offers.find((o) => o.id === p.offerId);
  const option = offer ? chosenOption(p, offer) : undefined;
  const quote = offer && option ? quoteOf(offer, option, lang, currency) : undefined;
  return (
    <div class="proposal-editor">
      <label class="field">
        <span>{t("Title")}</span>
        <input name="proposal-title" value={p.title} maxLength={MAX_TITLE} onChange={(e) => edit(p.id, { title: e.currentTarget.value })} />
      </label>
      <div class="field">
        <span>{t("Introduction")}</span>
        <IntroEditor html={p.intro} onChange={(intro) => edit(p.id, { intro })} />
        <span class="muted small">{t("{{first_name|there}} becomes the contact’s first name, or “there”.")}</span>
      </div>
      <label class="field">
        <span>{t("Offer")}</span>
        <select name="proposal-offer" value={offer ? p.offerId : ""} onChange={(e) => {
          const next = offers.find((o) => o.id === e.currentTarget.value);
          if (next) edit(p.id, { offerId: next.id, optionId: next.paymentOptions[0]?.id ?? "" });
        }}>
          {!offer && <option value="">{t("The offer is gone")}</option>}
          {offers.map((o) => (
            <option key={o.id} value={o.id}>
              {o.icon ? `${o.icon} ${o.name}` : o.name}
            </option>
          ))}
        </select>
      </label>
      {offer && option && (
        <label class="field">
          <span>{t("Way to pay")}</span>
          <select name="proposal-option" value={option.id} onChange={(e) => edit(p.id, { optionId: e.currentTarget.value })}>
            {offer.paymentOptions.map((o) => (
              <option key={o.id} value={o.id}>
                {quoteOf(offer, o, lang, currency).label}
              </option>
            ))}
          </select>
          {quote && <span class="muted small" data-quote>{quote.sentence}</span>}
        </label>
      )}
      <label class="check">
        <input type="checkbox" name="include-diagnosis" checked={p.includeDiagnosis} onChange={(e) => edit(p.id, { includeDiagnosis: e.currentTarget.checked })} />{" "}
        {t("Show what the website checks found")}
      </label>
      {(hasRevenueFindings || p.includeAudit) && (
        <label class="check">
          <input type="checkbox" name="include-audit" checked={p.includeAudit} onChange={(e) => edit(p.id, { includeAudit: e.currentTarget.checked })} />{" "}
          {t("Show what the revenue estimate found")}
        </label>
      )}
      <label class="field">
        <span>{t("Language of the proposal")}</span>
        <select name="proposal-lang" value={p.lang ?? interfaceLang.value} onChange={(e) => edit(p.id, { lang: e.currentTarget.value as Lang })}>
          <option value="en">English</option>
          <option value="fr">Français</option>
        </select>
      </label>
    </div>
  );
}
