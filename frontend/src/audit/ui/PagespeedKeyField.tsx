// The optional Google PageSpeed key: Google lets a few runs through without
// one; with one, a batch is far less often asked to slow down. Shown only
// masked once saved.

import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { toast } from "../../shell/app-context.ts";
import { keyEnv } from "../app/auditor.ts";
import { readPagespeedKey, savePagespeedKey } from "../app/pagespeed-key.ts";
import { maskKey } from "../checks/pagespeed-params.ts";

export function PagespeedKeyField() {
  const [saved, setSaved] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const [error, setError] = useState("");
  useEffect(() => {
    void readPagespeedKey(keyEnv()).then((k) => setSaved(k ? maskKey(k) : null));
  }, []);
  const save = async (value: string) => {
    const outcome = await savePagespeedKey(keyEnv(), value);
    if (outcome === "invalid") return setError(t("That isn’t a Google API key: they start with “AIza” and have 39 characters."));
    if (outcome === "failed") return setError(t("The key couldn’t be saved on this computer."));
    setError("");
    setDraft("");
    setSaved(outcome === "saved" ? maskKey(value.trim()) : null);
    toast(outcome === "saved" ? t("PageSpeed key saved") : t("PageSpeed key removed"));
  };
  return (
    <section class="audit-key">
      <h2>{t("Google PageSpeed key (optional)")}</h2>
      <p class="muted small">{t("Without a key Google allows a few runs a minute; with your own key, batches are slowed down far less often.")}</p>
      {saved && (
        <p>
          {t("Saved key: {0}", saved)}{" "}
          <button type="button" class="link" name="remove-key" onClick={() => void save("")}>
            {t("Remove")}
          </button>
        </p>
      )}
      <form class="audit-key-form" onSubmit={(e) => (e.preventDefault(), void save(draft))}>
        <input
          name="pagespeed-key"
          type="password"
          autoComplete="off"
          spellcheck={false}
          aria-label={t("Google PageSpeed key")}
          placeholder="AIza…"
          value={draft}
          onInput={(e) => setDraft(e.currentTarget.value)}
          aria-invalid={error ? "true" : undefined}
          aria-describedby={error ? "pagespeed-key-error" : undefined}
        />
        <button type="submit" class="button" disabled={draft.trim() === ""}>
          {t("Save key")}
        </button>
      </form>
      {error && (
        <p id="pagespeed-key-error" class="field-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
