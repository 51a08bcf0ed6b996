// "New proposal" for one business: pick an offer (and how the client may
// pay), then the proposal is created and opened. Shown in the business
// drawer and on pipeline cards.

import { createPortal } from "preact/compat";
import { useState } from "preact/hooks";
import { lang, t } from "../../i18n/i18n.ts";
import { offersOf } from "../../offers/offers.ts";
import { priceText, quoteOf } from "../../offers/quotes.ts";
import { Dialog } from "../../ui/Dialog.tsx";
import { app } from "../../shell/app-context.ts";
import { createAndOpen, workspaceCurrency } from "./actions.ts";
import "./proposals.css";

function NewProposalDialog({ businessId, businessName, offerId: suggested, onClose }: { businessId: string; businessName: string; offerId?: string; onClose(): void }) {
  const offers = offersOf(app().store.current.value.doc).filter((o) => !o.archived && o.paymentOptions.length > 0);
  const [offerId, setOfferId] = useState(offers.find((o) => o.id === suggested)?.id ?? offers[0]?.id ?? "");
  const offer = offers.find((o) => o.id === offerId);
  const [optionId, setOptionId] = useState("");
  const option = offer?.paymentOptions.find((o) => o.id === optionId) ?? offer?.paymentOptions[0];
  const currency = workspaceCurrency();
  const submit = (e: Event) => {
    e.preventDefault();
    if (!offer) return;
    onClose();
    createAndOpen({ businessId, offerId: offer.id, ...(option ? { optionId: option.id } : {}) });
  };
  return (
    <Dialog title={t("New proposal for {0}", businessName)} onClose={onClose} class="new-proposal">
      {offers.length === 0 ? (
        <>
          <p>{t("A proposal puts one of your offers in front of a business. Add an offer first.")}</p>
          <div class="row-actions">
            <a class="button primary" href="#/offers" onClick={onClose}>
              {t("Offers")}
            </a>
            <button type="button" class="button" onClick={onClose}>
              {t("Cancel")}
            </button>
          </div>
        </>
      ) : (
        <form class="form" onSubmit={submit}>
          <label>
            <span>{t("Offer")}</span>
            <select name="proposal-offer" value={offerId} onChange={(e) => (setOfferId(e.currentTarget.value), setOptionId(""))}>
              {offers.map((o) => (
                <option key={o.id} value={o.id}>
                  {`${o.icon ? `${o.icon} ` : ""}${o.name} · ${priceText(o, lang.value, currency)}`}
                </option>
              ))}
            </select>
          </label>
          {offer && option && (
            <label>
              <span>{t("Way to pay")}</span>
              <select name="proposal-option" value={option.id} onChange={(e) => setOptionId(e.currentTarget.value)}>
                {offer.paymentOptions.map((o) => (
                  <option key={o.id} value={o.id}>
                    {quoteOf(offer, o, lang.value, currency).label}
                  </option>
                ))}
              </select>
              <span class="muted small">{quoteOf(offer, option, lang.value, currency).sentence}</span>
            </label>
          )}
          <div class="row-actions">
            <button type="submit" class="button primary" name="create-proposal">
              {t("Create proposal")}
            </button>
            <button type="button" class="button" onClick={onClose}>
              {t("Cancel")}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}

/** `onCard`: the small form a pipeline card has room for. */
/** `offerId` is the offer the dialog starts on (call mode's pitched offer). */
export function NewProposalButton({ businessId, businessName, onCard, offerId }: { businessId: string; businessName: string; onCard?: boolean; offerId?: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        class={onCard ? "link lead-proposal" : "button"}
        tabIndex={onCard ? -1 : 0}
        name="new-proposal"
        onClick={(e) => {
          e.stopPropagation();
          setOpen(true);
        }}
        onPointerDown={(e) => e.stopPropagation()}
      >
        {t("New proposal")}
      </button>
      {/* On the body, so a board card's clicks and keys never see the dialog's. */}
      {open && createPortal(<NewProposalDialog businessId={businessId} businessName={businessName} offerId={offerId} onClose={() => setOpen(false)} />, document.body)}
    </>
  );
}
