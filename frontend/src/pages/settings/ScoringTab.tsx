import { formatNumber, t } from "../../i18n/i18n.ts";
import { app, toast } from "../../shell/app-context.ts";
import {
  PRESET_NAMES, SCORING, choosePreset, normaliseScoring, setThresholds, setWeight, storedScoring, type FactorKey, type ScoringSettings,
} from "../../scoring/index.ts";

const S = SCORING.settings;

/** The user's scoring weights and tier thresholds, kept in the workspace. */
export function ScoringTab() {
  const { store } = app();
  const settings = normaliseScoring(store.current.value.doc.scoring);
  const save = (next: ScoringSettings) => store.change((doc) => ({ ...doc, scoring: storedScoring(next) }));
  const presetText = settings.preset === "custom" ? SCORING.custom : SCORING.presets[settings.preset];
  const reset = () => {
    save(setThresholds(choosePreset(settings, "balanced"), S.highAt, S.mediumAt));
    toast(t("Scoring reset to Balanced"));
  };

  return (
    <div class="form scoring-settings">
      <h2>{t("Preset")}</h2>
      <div class="field">
        <div class="inline-form" role="group" aria-label={t("Preset")}>
          {PRESET_NAMES.map((name) => (
            <button key={name} type="button" class={settings.preset === name ? "button primary" : "button"} aria-pressed={settings.preset === name} onClick={() => save(choosePreset(settings, name))}>
              {t(SCORING.presets[name].label)}
            </button>
          ))}
          {settings.preset === "custom" && (
            <span class="button primary disabled" aria-current="true">
              {t(SCORING.custom.label)}
            </span>
          )}
        </div>
        <p class="hint">{t(presetText.description)}</p>
      </div>

      <h2>{t("Weights")}</h2>
      {SCORING.factors.map((f) => (
        <Slider
          key={f.key}
          name={`weight-${f.key}`}
          label={t(f.label)}
          hint={t(f.description)}
          min={S.weightMin}
          max={S.weightMax}
          step={S.weightStep}
          value={settings.weights[f.key]}
          shown={formatNumber(settings.weights[f.key], 1)}
          onChange={(v) => save(setWeight(settings, f.key as FactorKey, Math.round(v * 10) / 10))}
        />
      ))}

      <h2>{t("Tiers")}</h2>
      <Slider
        name="high-at"
        label={t("High opportunity from")}
        min={S.highSlider.min}
        max={S.highSlider.max}
        step={1}
        value={settings.highAt}
        shown={String(settings.highAt)}
        onChange={(v) => save(setThresholds(settings, v, settings.mediumAt))}
      />
      <Slider
        name="medium-at"
        label={t("Medium opportunity from")}
        min={S.mediumSlider.min}
        max={S.mediumSlider.max}
        step={1}
        value={settings.mediumAt}
        shown={String(settings.mediumAt)}
        onChange={(v) => save(setThresholds(settings, settings.highAt, v))}
      />
      <div>
        <button type="button" class="button" onClick={reset}>
          {t("Reset to defaults")}
        </button>
      </div>
    </div>
  );
}

function Slider(props: { name: string; label: string; hint?: string; min: number; max: number; step: number; value: number; shown: string; onChange: (v: number) => void }) {
  return (
    <label class="field">
      <span>
        {props.label} <output for={props.name}>{props.shown}</output>
      </span>
      <input
        type="range"
        id={props.name}
        name={props.name}
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        onInput={(e) => {
          const v = Number(e.currentTarget.value);
          if (Number.isFinite(v)) props.onChange(v);
        }}
      />
      {props.hint && <span class="hint">{props.hint}</span>}
    </label>
  );
}
