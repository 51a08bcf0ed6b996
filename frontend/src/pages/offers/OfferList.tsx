// The offers as cards: what each is, what it costs, what it helps with, how
// often it was sent, and the ways to pay. Archived offers have a view of
// their own, so the everyday list shows only what can be picked.

import { useMemo, useState } from "preact/hooks";
import { lang, t, tn } from "../../i18n/i18n.ts";
import { offersOf } from "../../offers/offers.ts";
import { priceText, quotesOf } from "../../offers/quotes.ts";
import { GOALS, type OfferRecord } from "../../offers/types.ts";
import { navigate } from "../../shell/navigation.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import { archive, askToDelete, currency, currentDoc, duplicate, editorPath } from "./actions.ts";

export function billingLabel(offer: Pick<OfferRecord, "billing">): string {
  return offer.billing === "monthly" ? t("Monthly service") : t("One-time project");
}

/** How often an offer went out in a proposal. */
export function usesText(uses: number): string {
  return uses === 0 ? t("Not sent yet") : tn(uses, "Sent in {0} proposal", "Sent in {0} proposals");
}

function goalLabel(goal: string): string {
  const found = GOALS.find((g) => g.goal === goal);
  return found ? t(found.label) : goal;
}

function OfferCard({ offer, money }: { offer: OfferRecord; money: string }) {
  const language = lang.value;
  const quotes = useMemo(() => quotesOf(offer, language, money), [offer, language, money]);
  const open = () => navigate(editorPath(offer.id));
  return (
    <li class="offer-card card" style={{ borderTopColor: offer.color }} data-offer={offer.id}>
      <div class="offer-card-head">
        <span class="offer-icon" aria-hidden="true">{offer.icon || "•"}</span>
        <div class="offer-card-title">
          <button type="button" class="offer-name link-button" name="edit-offer" onClick={open}>
            {offer.name}
          </button>
          <span class="muted small">{billingLabel(offer)}</span>
        </div>
        <span class="offer-price">{priceText(offer, language, money)}</span>
      </div>
      {offer.description && <p class="offer-description">{offer.description}</p>}
      {offer.goals.length > 0 && (
        <ul class="offer-goals" aria-label={t("Helps with")}>
          {offer.goals.map((g) => (
            <li key={g} class="goal-chip">{goalLabel(g)}</li>
          ))}
        </ul>
      )}
      <ul class="offer-quotes">
        {quotes.map((q) => (
          <li key={q.option.id}>
            <span>{q.label}</span>
            <span class="muted">{q.short}</span>
          </li>
        ))}
      </ul>
      <div class="offer-card-foot">
        <span class="muted small offer-uses">{usesText(offer.uses)}</span>
        <div class="row-actions">
          <button type="button" class="button" name="edit" onClick={open}>{t("Edit")}</button>
          <button type="button" class="button" name="duplicate" onClick={() => duplicate(offer.id)}>{t("Duplicate")}</button>
          <button type="button" class="button" name={offer.archived ? "unarchive" : "archive"} onClick={() => archive(offer.id, !offer.archived)}>
            {offer.archived ? t("Unarchive") : t("Archive")}
          </button>
          <button type="button" class="button danger" name="delete" onClick={() => void askToDelete(offer.id)}>{t("Delete")}</button>
        </div>
      </div>
    </li>
  );
}

export function OfferList() {
  const offers = offersOf(currentDoc());
  const [showArchived, setShowArchived] = useState(false);
  const archivedCount = useMemo(() => offers.filter((o) => o.archived).length, [offers]);
  const shown = offers.filter((o) => o.archived === showArchived);
  const money = currency();
  return (
    <section class="page offers-page">
      <PageHeader purpose={t("The services and packages you sell.")}>
        <button type="button" class="button primary" name="new-offer" onClick={() => navigate(editorPath("new"))}>
          {t("New offer")}
        </button>
      </PageHeader>
      {offers.length === 0 ? (
        <div class="empty-state" role="status">
          <p class="empty-title">{t("No offers yet")}</p>
          <p>{t("Write down what you sell and how clients can pay; proposals and calls then quote it for you.")}</p>
        </div>
      ) : (
        <>
          <div class="offer-filter" role="group" aria-label={t("Show")}>
            <button type="button" class={`chip${showArchived ? "" : " on"}`} name="show-active" aria-pressed={!showArchived} onClick={() => setShowArchived(false)}>
              {t("Active")} <span class="chip-count">{offers.length - archivedCount}</span>
            </button>
            <button type="button" class={`chip${showArchived ? " on" : ""}`} name="show-archived" aria-pressed={showArchived} onClick={() => setShowArchived(true)}>
              {t("Archived")} <span class="chip-count">{archivedCount}</span>
            </button>
          </div>
          {shown.length === 0 ? (
            <p class="empty-state" role="status">{showArchived ? t("No archived offers.") : t("Every offer is archived.")}</p>
          ) : (
            <ul class="offer-cards">
              {shown.map((o) => (
                <OfferCard key={o.id} offer={o} money={money} />
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}
