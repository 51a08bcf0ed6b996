// One offer in the editor: every field of the record, and beside them what
// the client will read for each way to pay. Nothing reaches the workspace
// until Save; leaving with changes asks first, wherever the way out is.

import { useEffect, useRef, useState } from "preact/hooks";
import { formatDate, t } from "../../i18n/i18n.ts";
import { MAX_DESCRIPTION, MAX_INCLUDE, MAX_INCLUDES, MAX_OFFER_NAME, MAX_PRICE, newOffer, offerById, offerProblem } from "../../offers/offers.ts";
import { GOALS, type Billing, type Goal, type OfferRecord } from "../../offers/types.ts";
import { guardLeaving, navigate } from "../../shell/navigation.ts";
import { ACCENTS, cleanColour } from "../../store/branding.ts";
import { confirmDialog } from "../../ui/confirm.tsx";
import { archive, askToDelete, currency, currentDoc, duplicate, editorPath, now, save } from "./actions.ts";
import { usesText } from "./OfferList.tsx";
import { OptionsEditor, QuotePreview } from "./OptionsEditor.tsx";

type Change = (change: Partial<OfferRecord>) => void;

/** A whole amount from a number field; an empty field is no amount. */
function amountFrom(raw: string): number {
  const n = raw.trim() === "" ? Number.NaN : Math.round(Number(raw));
  return Number.isFinite(n) ? Math.min(MAX_PRICE, n) : Number.NaN;
}

function Basics({ offer, set }: { offer: OfferRecord; set: Change }) {
  return (
    <fieldset class="editor-group">
      <legend>{t("Offer")}</legend>
      <div class="name-row">
        <label class="icon-field">
          <span>{t("Icon")}</span>
          <input name="offer-icon" value={offer.icon} maxLength={16} onInput={(e) => set({ icon: e.currentTarget.value })} />
        </label>
        <label class="grow">
          <span>{t("Name")}</span>
          <input name="offer-name" value={offer.name} maxLength={MAX_OFFER_NAME} onInput={(e) => set({ name: e.currentTarget.value })} />
        </label>
      </div>
      <label>
        <span>{t("Description")}</span>
        <input name="offer-description" value={offer.description} maxLength={MAX_DESCRIPTION} placeholder={t("One sentence, shown in e-mails and proposals")}
          onInput={(e) => set({ description: e.currentTarget.value })} />
      </label>
      <Colour value={offer.color} set={set} />
    </fieldset>
  );
}

function Colour({ value, set }: { value: string; set: Change }) {
  const current = cleanColour(value) ?? ACCENTS[0];
  return (
    <div class="colour-field" role="radiogroup" aria-label={t("Colour")}>
      <span>{t("Colour")}</span>
      <div class="swatches">
        {ACCENTS.map((c) => (
          <button key={c} type="button" role="radio" aria-checked={current === c} aria-label={c} class={`swatch${current === c ? " on" : ""}`} style={{ background: c }}
            onClick={() => set({ color: c })} />
        ))}
        <label class="swatch-other">
          <span class="visually-hidden">{t("Another colour")}</span>
          <input type="color" name="offer-colour" value={current} onInput={(e) => set({ color: e.currentTarget.value })} />
        </label>
      </div>
    </div>
  );
}

function Pricing({ offer, set }: { offer: OfferRecord; set: Change }) {
  const monthly = offer.billing === "monthly";
  return (
    <fieldset class="editor-group">
      <legend>{t("Price")}</legend>
      <label>
        <span>{t("Billing")}</span>
        <select name="offer-billing" value={offer.billing} onChange={(e) => set({ billing: e.currentTarget.value as Billing })}>
          <option value="one_time">{t("One-time project")}</option>
          <option value="monthly">{t("Monthly service")}</option>
        </select>
      </label>
      <div class="name-row">
        <label class="grow">
          <span>{monthly ? t("Price per month") : t("Total price")}</span>
          <input type="number" name="offer-price" min={1} step={1} value={Number.isFinite(offer.price) ? offer.price : ""}
            onInput={(e) => set({ price: amountFrom(e.currentTarget.value) })} />
        </label>
        <label class="grow">
          <span>{t("Setup fee (optional)")}</span>
          <input type="number" name="offer-setup" min={0} step={1} value={offer.setupFee ?? ""}
            onInput={(e) => {
              const fee = amountFrom(e.currentTarget.value);
              set({ setupFee: Number.isFinite(fee) && fee > 0 ? fee : undefined });
            }} />
        </label>
      </div>
    </fieldset>
  );
}

function Includes({ items, set }: { items: string[]; set: Change }) {
  const list = useRef<HTMLOListElement>(null);
  const add = () => {
    set({ includes: [...items, ""] });
    // The new line is drawn on the next frame; typing goes straight into it.
    requestAnimationFrame(() => list.current?.querySelector<HTMLInputElement>("li:last-child input")?.focus());
  };
  return (
    <fieldset class="editor-group">
      <legend>{t("What the client gets")}</legend>
      <ol class="includes-list" ref={list}>
        {items.map((item, i) => (
          <li key={i}>
            <input name="include" value={item} maxLength={MAX_INCLUDE} aria-label={t("Item {0}", i + 1)}
              onInput={(e) => set({ includes: items.map((x, j) => (j === i ? e.currentTarget.value : x)) })}
              onKeyDown={(e) => {
                if (e.key === "Enter" && items.length < MAX_INCLUDES) {
                  e.preventDefault();
                  add();
                }
              }} />
            <button type="button" class="icon-button" name="remove-include" aria-label={t("Remove")} onClick={() => set({ includes: items.filter((_, j) => j !== i) })}>×</button>
          </li>
        ))}
      </ol>
      {items.length < MAX_INCLUDES && (
        <button type="button" class="button" name="add-include" onClick={add}>{t("Add an item")}</button>
      )}
    </fieldset>
  );
}

function Goals({ goals, set }: { goals: Goal[]; set: Change }) {
  const flip = (goal: Goal) => set({ goals: GOALS.map((g) => g.goal).filter((g) => (g === goal ? !goals.includes(g) : goals.includes(g))) });
  return (
    <fieldset class="editor-group">
      <legend>{t("Helps with")}</legend>
      <div class="goal-choices">
        {GOALS.map((g) => (
          <label key={g.goal} class={`chip${goals.includes(g.goal) ? " on" : ""}`}>
            <input type="checkbox" name={`goal-${g.goal}`} checked={goals.includes(g.goal)} onChange={() => flip(g.goal)} />
            {t(g.label)}
          </label>
        ))}
      </div>
      <p class="muted small">{t("Call mode and the AI writer pick the offer that fits what a business lacks.")}</p>
    </fieldset>
  );
}

/** Asks before the editor is left with changes that weren't saved. */
function useLeaveGuard(dirty: () => boolean): void {
  const check = useRef(dirty);
  check.current = dirty;
  useEffect(
    () =>
      guardLeaving(async () =>
        !check.current() ||
        confirmDialog({ title: t("Discard your changes?"), description: t("This offer hasn’t been saved."), confirmLabel: t("Discard"), cancelLabel: t("Keep editing"), danger: true, name: "discard-offer" }),
      ),
    [],
  );
}

function field(problem: string): string {
  if (problem === t("Give the offer a name.")) return "offer-name";
  if (problem === t("Enter a price above zero.")) return "offer-price";
  return "add-option";
}

export function Editor({ id }: { id: string }) {
  const [stored] = useState<OfferRecord | undefined>(() => (id === "new" ? newOffer(now()) : offerById(currentDoc(), id)));
  const [draft, setDraft] = useState<OfferRecord | undefined>(stored);
  const [problem, setProblem] = useState<string | null>(null);
  const baseline = useRef(JSON.stringify(stored));
  const latest = useRef(draft);
  latest.current = draft;
  const form = useRef<HTMLFormElement>(null);
  useLeaveGuard(() => JSON.stringify(latest.current) !== baseline.current);
  if (!draft) return <Missing />;

  const set: Change = (change) => {
    setProblem(null);
    setDraft((d) => (d ? { ...d, ...change } : d));
  };
  const isNew = id === "new";
  const done = () => {
    baseline.current = JSON.stringify(latest.current);
    navigate("/offers");
  };
  const onSave = (e: Event) => {
    e.preventDefault();
    const wrong = offerProblem(draft);
    if (wrong) {
      setProblem(wrong);
      form.current?.querySelector<HTMLElement>(`[name="${field(wrong)}"]`)?.focus();
      return;
    }
    save(draft);
    done();
  };
  const saved = offerById(currentDoc(), draft.id);
  return (
    <section class="page offer-editor-page">
      <a class="back-link" href="#/offers">{t("Offers")}</a>
      <h1>{isNew ? t("New offer") : draft.name.trim() || t("Offer")}</h1>
      <form class="offer-editor" ref={form} onSubmit={onSave} noValidate>
        <div class="offer-fields">
          <Basics offer={draft} set={set} />
          <Pricing offer={draft} set={set} />
          <OptionsEditor offer={draft} onChange={(paymentOptions) => set({ paymentOptions })} />
          <Includes items={draft.includes} set={set} />
          <Goals goals={draft.goals} set={set} />
          {saved && (
            <p class="muted small offer-uses">
              {usesText(saved.uses)}
              {saved.archived ? ` · ${t("In the archive")}` : ""}
              {saved.createdAt > 0 ? ` · ${t("Created {0}", formatDate(saved.createdAt))}` : ""}
              {saved.updatedAt > 0 ? ` · ${t("Last changed {0}", formatDate(saved.updatedAt, true))}` : ""}
            </p>
          )}
        </div>
        <aside class="offer-side">
          <QuotePreview offer={draft} currency={currency()} />
          {problem && <p class="note danger" role="alert">{problem}</p>}
          <div class="row-actions editor-actions">
            <button type="submit" class="button primary" name="save-offer">{t("Save")}</button>
            <button type="button" class="button" name="cancel" onClick={() => navigate("/offers")}>{t("Cancel")}</button>
          </div>
          {saved && <SavedActions offer={saved} onGone={done} />}
        </aside>
      </form>
    </section>
  );
}

/** What acts on the saved offer rather than on the changes in the editor. */
function SavedActions({ offer, onGone }: { offer: OfferRecord; onGone(): void }) {
  return (
    <div class="row-actions">
      <button type="button" class="button" name="duplicate" onClick={() => {
        const copy = duplicate(offer.id);
        if (copy) navigate(editorPath(copy));
      }}>{t("Duplicate")}</button>
      <button type="button" class="button" name={offer.archived ? "unarchive" : "archive"} onClick={() => archive(offer.id, !offer.archived)}>
        {offer.archived ? t("Unarchive") : t("Archive")}
      </button>
      <button type="button" class="button danger" name="delete" onClick={() => void askToDelete(offer.id).then((gone) => gone && onGone())}>{t("Delete")}</button>
    </div>
  );
}

function Missing() {
  return (
    <section class="page">
      <div class="empty-state" role="status">
        <p class="empty-title">{t("This offer doesn’t exist")}</p>
        <p>{t("It may have been deleted.")}</p>
        <a class="button" href="#/offers">{t("Back to offers")}</a>
      </div>
    </section>
  );
}
