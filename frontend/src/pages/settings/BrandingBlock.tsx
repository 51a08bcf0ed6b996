import { useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { money } from "../../lib/money.ts";
import { app, toast } from "../../shell/app-context.ts";
import { ACCENTS, brandingOf, DEFAULT_CURRENCY, MAX_AGENCY_NAME, MAX_LOGO_TEXT, type BrandingChange } from "../../store/branding.ts";
import { storageErrorText } from "../../ui/errors.ts";
import "./branding.css";

/** The currencies offered first; a code stored before stays offered too. */
const CURRENCIES = ["USD", "EUR", "GBP", "CAD", "AUD", "NZD", "CHF", "JPY", "SEK", "NOK", "DKK", "PLN", "MXN", "BRL", "INR", "ZAR", "SGD", "HKD"];

function accentName(colour: string): string {
  switch (colour) {
    case "#007aff": return t("Blue");
    case "#5856d6": return t("Indigo");
    case "#34c759": return t("Green");
    case "#ff9500": return t("Orange");
    case "#ff2d55": return t("Pink");
    case "#1d1d1f": return t("Graphite");
    case "#0f766e": return t("Teal");
    case "#b45309": return t("Amber");
    default: return colour;
  }
}

/**
 * The agency's brand for this workspace. Every change is kept as soon as it
 * is made: a swatch or a currency on choosing it, a text on leaving its field.
 */
export function BrandingBlock({ workspaceId }: { workspaceId: string }) {
  const { store } = app();
  const definition = store.definitions.value.find((d) => d.def.id === workspaceId);
  const branding = brandingOf(definition);
  const [agency, setAgency] = useState(branding.agencyName ?? "");
  const [logo, setLogo] = useState(branding.logoText ?? "");
  const currency = branding.currency ?? DEFAULT_CURRENCY;

  const apply = (change: BrandingChange) => {
    store.setBranding(workspaceId, change).then(
      (after) => {
        // The stored form is the tidied one; show that, not what was typed.
        if ("agencyName" in change) setAgency(after.agencyName ?? "");
        if ("logoText" in change) setLogo(after.logoText ?? "");
      },
      (error: unknown) => toast(storageErrorText(error), "danger"),
    );
  };

  if (!definition) return null;
  return (
    <section class="branding" aria-labelledby="branding-title">
      <h2 id="branding-title">{t("Branding")}</h2>
      <p class="purpose">{t("How your agency appears on reports and proposals.")}</p>
      <label>
        <span>{t("Agency name")}</span>
        <input
          name="agency-name"
          value={agency}
          maxLength={MAX_AGENCY_NAME}
          placeholder={definition.def.name}
          onInput={(e) => setAgency(e.currentTarget.value)}
          onChange={(e) => apply({ agencyName: e.currentTarget.value })}
        />
      </label>
      <label>
        <span>{t("Logo text")}</span>
        <input
          name="logo-text"
          value={logo}
          maxLength={MAX_LOGO_TEXT}
          onInput={(e) => setLogo(e.currentTarget.value)}
          onChange={(e) => apply({ logoText: e.currentTarget.value })}
        />
      </label>
      <div class="field" role="group" aria-labelledby="accent-label">
        <span id="accent-label">{t("Accent colour")}</span>
        <div class="swatches">
          {ACCENTS.map((colour) => (
            <button
              key={colour}
              type="button"
              class="swatch"
              data-colour={colour}
              style={{ "--swatch": colour }}
              aria-pressed={branding.accent === colour}
              aria-label={accentName(colour)}
              title={accentName(colour)}
              onClick={() => apply({ accent: colour })}
            />
          ))}
        </div>
      </div>
      <label>
        <span>{t("Currency")}</span>
        <select name="currency" value={currency} onChange={(e) => apply({ currency: e.currentTarget.value })}>
          {(CURRENCIES.includes(currency) ? CURRENCIES : [currency, ...CURRENCIES]).map((code) => (
            <option key={code} value={code}>
              {code}
            </option>
          ))}
        </select>
        <span class="hint">{t("Prices and deal values are shown like this: {0}", money(1200, currency))}</span>
      </label>
    </section>
  );
}
