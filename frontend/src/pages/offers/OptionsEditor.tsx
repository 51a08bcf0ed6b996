// The ways to pay in the offer editor: each option with its parameters, in
// the order the client will read them, and the quotes they come to.
// Parameters follow what is typed at once (the quotes read them within their
// limits); leaving a field writes the value back within the field's bounds.

import { useState } from "preact/hooks";
import { lang, t } from "../../i18n/i18n.ts";
import { money } from "../../lib/money.ts";
import { MAX_OPTIONS } from "../../offers/offers.ts";
import { limitParam, newOption, optionKindLabel, OPTION_LIMITS } from "../../offers/options.ts";
import { quotesOf } from "../../offers/quotes.ts";
import type { Billing, OfferRecord, PaymentKind, PaymentOption } from "../../offers/types.ts";

type ParamKey = keyof typeof OPTION_LIMITS;

interface Field {
  key: ParamKey;
  label: string;
  min: number;
  max: number;
  fallback: number;
  hint?: string;
}

/** The parameters an option of a kind has on an offer of a billing. */
function fieldsOf(kind: PaymentKind, billing: Billing): Field[] {
  const pct = { min: 0, max: 100 };
  switch (kind) {
    case "full":
      return billing === "monthly"
        ? [{ key: "months", label: t("Months paid upfront"), min: 1, max: 120, fallback: 12 }, { key: "discountPct", label: t("Discount (%)"), ...pct, fallback: 0 }]
        : [{ key: "discountPct", label: t("Discount (%)"), ...pct, fallback: 0 }];
    case "installments":
      return billing === "monthly" ? [] : [{ key: "count", label: t("Payments"), min: 2, max: OPTION_LIMITS.count.max, fallback: 3 }];
    case "deposit":
      return billing === "monthly" ? [] : [{ key: "depositPct", label: t("Deposit (%)"), min: 10, max: 90, fallback: 50 }];
    case "monthly":
      return billing === "monthly"
        ? [{ key: "months", label: t("Minimum term (months)"), min: 0, max: 120, fallback: 0, hint: t("0 means cancel anytime.") }]
        : [{ key: "months", label: t("Months"), min: 2, max: 120, fallback: 12 }];
  }
}

/** The kinds a new option may have: a monthly service is prepaid or paid by the month. */
function kindsFor(billing: Billing): PaymentKind[] {
  return billing === "monthly" ? ["full", "monthly"] : ["full", "installments", "deposit", "monthly"];
}

function ParamField({ field, option, onChange }: { field: Field; option: PaymentOption; onChange(o: PaymentOption): void }) {
  const value = option[field.key];
  const set = (raw: string, settle: boolean) => {
    const n = raw.trim() === "" ? field.fallback : Number(raw);
    const limited = settle ? Math.min(field.max, Math.max(field.min, limitParam(field.key, n))) : n;
    onChange({ ...option, [field.key]: Number.isFinite(limited) ? limited : field.fallback });
  };
  return (
    <label class="param-field">
      <span>{field.label}</span>
      <input
        type="number"
        name={`${option.id}-${field.key}`}
        min={field.min}
        max={field.max}
        step={field.key === "discountPct" ? "any" : 1}
        value={value ?? field.fallback}
        onInput={(e) => set(e.currentTarget.value, false)}
        onChange={(e) => set(e.currentTarget.value, true)}
      />
      {field.hint && <span class="hint muted small">{field.hint}</span>}
    </label>
  );
}

function OptionParams({ option, billing, onChange }: { option: PaymentOption; billing: Billing; onChange(o: PaymentOption): void }) {
  const fields = fieldsOf(option.kind, billing);
  if (fields.length === 0) return <p class="muted small">{t("A monthly service is paid by the month: this option reads as month to month.")}</p>;
  return (
    <div class="option-params">
      {fields.map((f) => (
        <ParamField key={f.key} field={f} option={option} onChange={onChange} />
      ))}
    </div>
  );
}

function move<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item!);
  return next;
}

export function OptionsEditor({ offer, onChange }: { offer: OfferRecord; onChange(options: PaymentOption[]): void }) {
  const options = offer.paymentOptions;
  const kinds = kindsFor(offer.billing);
  const [adding, setAdding] = useState<PaymentKind>("full");
  const kindToAdd = kinds.includes(adding) ? adding : kinds[0]!;
  const language = lang.value;
  const replace = (i: number, o: PaymentOption) => onChange(options.map((x, j) => (j === i ? o : x)));
  return (
    <fieldset class="editor-group offer-options">
      <legend>{t("Ways to pay")}</legend>
      {options.length === 0 && <p class="muted small">{t("No way to pay yet.")}</p>}
      <ol class="option-list">
        {options.map((o, i) => (
          <li key={o.id} class="option-row" data-option={o.id}>
            <div class="option-head">
              <strong>{optionKindLabel(o.kind, offer.billing, language)}</strong>
              <div class="option-tools">
                <button type="button" class="icon-button" name="move-up" aria-label={t("Move up")} disabled={i === 0} onClick={() => onChange(move(options, i, i - 1))}>↑</button>
                <button type="button" class="icon-button" name="move-down" aria-label={t("Move down")} disabled={i === options.length - 1} onClick={() => onChange(move(options, i, i + 1))}>↓</button>
                <button type="button" class="icon-button" name="remove-option" aria-label={t("Remove")} onClick={() => onChange(options.filter((_, j) => j !== i))}>×</button>
              </div>
            </div>
            <OptionParams option={o} billing={offer.billing} onChange={(next) => replace(i, next)} />
          </li>
        ))}
      </ol>
      {options.length < MAX_OPTIONS && (
        <div class="inline-form">
          <label>
            <span class="visually-hidden">{t("Kind")}</span>
            <select name="option-kind" value={kindToAdd} onChange={(e) => setAdding(e.currentTarget.value as PaymentKind)}>
              {kinds.map((k) => (
                <option key={k} value={k}>{optionKindLabel(k, offer.billing, language)}</option>
              ))}
            </select>
          </label>
          <button type="button" class="button" name="add-option" onClick={() => onChange([...options, newOption(kindToAdd, offer.billing)])}>
            {t("Add a way to pay")}
          </button>
        </div>
      )}
    </fieldset>
  );
}

/** What the client will read for each option, as the offer stands in the editor. */
export function QuotePreview({ offer, currency }: { offer: OfferRecord; currency: string }) {
  const language = lang.value;
  const quotes = quotesOf(offer, language, currency);
  return (
    <section class="quote-preview" aria-label={t("What the client reads")}>
      <h2>{t("What the client reads")}</h2>
      {quotes.length === 0 ? (
        <p class="muted">{t("Add a way to pay to see its quote.")}</p>
      ) : (
        <table>
          <thead>
            <tr>
              <th scope="col">{t("Option")}</th>
              <th scope="col">{t("In short")}</th>
              <th scope="col">{t("Sentence")}</th>
              <th scope="col" class="num">{t("Total")}</th>
            </tr>
          </thead>
          <tbody>
            {quotes.map((q) => (
              <tr key={q.option.id}>
                <td>{q.label}</td>
                <td>{q.short}</td>
                <td>{q.sentence}</td>
                <td class="num">{money(q.total, currency, language)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {offer.billing === "one_time" && (offer.setupFee ?? 0) > 0 && (
        <p class="muted small">{t("The setup fee of {0} comes on top of these amounts.", money(offer.setupFee ?? 0, currency, language))}</p>
      )}
    </section>
  );
}
