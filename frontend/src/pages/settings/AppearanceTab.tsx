import { t } from "../../i18n/i18n.ts";
import { prefs, setPrefs, type Prefs } from "../../shell/prefs.ts";

export function AppearanceTab() {
  const p = prefs.value;
  return (
    <div class="form">
      <label>
        <span>{t("Language")}</span>
        <select name="language" value={p.language} onChange={(e) => setPrefs({ language: e.currentTarget.value as Prefs["language"] })}>
          <option value="system">{t("Same as this computer")}</option>
          {/* Each language is named in itself, so anyone can find their own. */}
          <option value="en">English</option>
          <option value="fr">Français</option>
        </select>
      </label>
      <label>
        <span>{t("Theme")}</span>
        <select value={p.theme} onChange={(e) => setPrefs({ theme: e.currentTarget.value as Prefs["theme"] })}>
          <option value="system">{t("Same as this computer")}</option>
          <option value="light">{t("Light")}</option>
          <option value="dark">{t("Dark")}</option>
        </select>
      </label>
      <label>
        <span>{t("Density")}</span>
        <select value={p.density} onChange={(e) => setPrefs({ density: e.currentTarget.value })}>
          <option value="comfortable">{t("Comfortable")}</option>
          <option value="compact">{t("Compact")}</option>
        </select>
      </label>
      <label>
        <span>{t("Reduce motion")}</span>
        <select value={p.reducedMotion} onChange={(e) => setPrefs({ reducedMotion: e.currentTarget.value as Prefs["reducedMotion"] })}>
          <option value="system">{t("Same as this computer")}</option>
          <option value="on">{t("On")}</option>
          <option value="off">{t("Off")}</option>
        </select>
      </label>
    </div>
  );
}
