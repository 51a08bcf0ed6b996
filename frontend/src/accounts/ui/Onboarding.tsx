import { useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { app } from "../../shell/app-context.ts";
import { ScreenTitleBar } from "../../shell/TitleBar.tsx";
import { storageErrorText } from "../../ui/errors.ts";
import { AuthCard, ErrorLine, Field, Submit } from "./fields.tsx";

/** The first workspace of an account: its name and the user's city. */
export function OnboardingScreen() {
  const { store, accounts } = app();
  const s = accounts.session.value;
  const [workspace, setWorkspace] = useState("");
  const [city, setCity] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = (e: Event) => {
    e.preventDefault();
    const workspaceName = workspace.trim();
    const cityName = city.trim();
    if (!workspaceName) return setError(t("Give your workspace a name."));
    if (!cityName) return setError(t("Tell us the city you work in."));
    setBusy(true);
    setError(null);
    const owner = s && !accounts.demo ? { name: s.name, email: s.email } : undefined;
    store
      .create(workspaceName, { city: cityName, ...(owner ? { owner } : {}) })
      .then((id) => accounts.addWorkspace(id, { workspaceName, city: cityName }))
      .catch((failure: unknown) => {
        setBusy(false);
        setError(storageErrorText(failure));
      });
  };
  const first = s && !accounts.demo ? s.name.split(" ")[0] : "";
  return (
    <>
    <ScreenTitleBar />
    <main class="screen auth-screen">
      <AuthCard
        title={first ? t("Welcome, {0}", first) : t("Welcome to Brindlemoor")}
        lead={t("A workspace holds your scans, businesses and reports. Set up your first one: it takes a moment.")}
      >
        <form class="auth-form" onSubmit={submit} noValidate>
          <Field label={t("Workspace name")} name="workspace-name" value={workspace} onInput={setWorkspace} autoFocus maxLength={80} hint={t("Your agency or team, for example “Northside Web Studio”.")} />
          <Field label={t("Your city")} name="city" value={city} onInput={setCity} autoComplete="address-level2" maxLength={80} hint={t("Scans start around it; you can scan anywhere later.")} />
          <ErrorLine text={error} />
          <Submit busy={busy} label={t("Create workspace")} busyLabel={t("Creating…")} />
          {s && !accounts.demo && (
            <div class="auth-links">
              <button type="button" class="link" onClick={() => accounts.signOut()}>
                {t("Sign out")}
              </button>
            </div>
          )}
        </form>
      </AuthCard>
    </main>
    </>
  );
}
