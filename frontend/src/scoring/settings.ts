// The user's scoring settings (the workspace field `scoring`): presets,
// weights, tier thresholds, and reading a stored value safely.

import { FACTOR_KEYS, PRESET_NAMES, SCORING, type FactorKey, type Preset, type PresetName } from "./constants.ts";
import type { ScoringSettings, Tier, Weights } from "./types.ts";

const S = SCORING.settings;

function clampWeight(n: number): number {
  return Math.min(S.weightMax, Math.max(S.weightMin, n));
}

export function presetWeights(name: PresetName): Weights {
  return SCORING.presets[name].weights;
}

/** Settings objects made here, known to be whole and in range. */
const made = new WeakSet<object>();

function make(settings: ScoringSettings): ScoringSettings {
  Object.freeze(settings.weights);
  made.add(Object.freeze(settings));
  return settings;
}

export const defaultScoring: ScoringSettings = make({
  preset: S.defaultPreset,
  weights: presetWeights(S.defaultPreset),
  highAt: S.highAt,
  mediumAt: S.mediumAt,
});

/** Settings with a preset's weights; the thresholds are kept. */
export function choosePreset(settings: ScoringSettings, name: PresetName): ScoringSettings {
  return make({ ...settings, preset: name, weights: presetWeights(name) });
}

/** One weight changed by hand: the preset becomes "custom". */
export function setWeight(settings: ScoringSettings, key: FactorKey, value: number): ScoringSettings {
  const weight = Number.isFinite(value) ? clampWeight(value) : settings.weights[key];
  return make({ ...settings, preset: "custom", weights: { ...settings.weights, [key]: weight } });
}

/** The high threshold stays at least 5 above the medium one, both within 5–95. */
export function setThresholds(settings: ScoringSettings, high: number, medium: number): ScoringSettings {
  const [highAt, mediumAt] = thresholds(high, medium);
  return make({ ...settings, highAt, mediumAt });
}

function thresholds(high: number, medium: number): [number, number] {
  const h = Math.round(high);
  const m = Math.round(medium);
  const highAt = Math.max(m + S.thresholdGap, Math.min(S.thresholdCeiling, h));
  const mediumAt = Math.max(S.thresholdFloor, Math.min(h - S.thresholdGap, m));
  return [highAt, mediumAt];
}

export function tier(score: number, settings: ScoringSettings): Tier {
  return score >= settings.highAt ? "high" : score >= settings.mediumAt ? "medium" : "low";
}

function isPreset(value: unknown): value is Preset {
  return value === "custom" || (PRESET_NAMES as readonly unknown[]).includes(value);
}

const normalised = new WeakMap<object, ScoringSettings>();

/**
 * The settings a stored value stands for. Whatever is missing, of the wrong
 * type or out of range falls back to its default or is clamped; nothing here
 * throws. The same stored object always gives the same settings object, so
 * caches keyed on the settings survive re-reading an unchanged workspace.
 */
export function normaliseScoring(stored: unknown): ScoringSettings {
  if (typeof stored !== "object" || stored === null) return defaultScoring;
  if (made.has(stored)) return stored as ScoringSettings;
  const known = normalised.get(stored);
  if (known) return known;
  const raw = stored as Record<string, unknown>;
  const storedWeights = typeof raw.weights === "object" && raw.weights !== null ? (raw.weights as Record<string, unknown>) : {};
  const weights = {} as Record<FactorKey, number>;
  for (const key of FACTOR_KEYS) {
    const w = Object.hasOwn(storedWeights, key) ? storedWeights[key] : undefined;
    weights[key] = typeof w === "number" && Number.isFinite(w) ? clampWeight(w) : defaultScoring.weights[key];
  }
  const sameAs = (name: PresetName) => FACTOR_KEYS.every((k) => presetWeights(name)[k] === weights[k]);
  let preset: Preset;
  if (isPreset(raw.preset) && (raw.preset === "custom" || sameAs(raw.preset))) preset = raw.preset;
  else preset = PRESET_NAMES.find(sameAs) ?? "custom";
  const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
  const [highAt, mediumAt] = thresholds(num(raw.highAt, S.highAt), num(raw.mediumAt, S.mediumAt));
  const settings = make({ preset, weights, highAt, mediumAt });
  normalised.set(stored, settings);
  return settings;
}

/** The form stored in the workspace. */
export function storedScoring(settings: ScoringSettings): Record<string, unknown> {
  return { preset: settings.preset, weights: { ...settings.weights }, highAt: settings.highAt, mediumAt: settings.mediumAt };
}
