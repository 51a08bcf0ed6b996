import { useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { app } from "../../shell/app-context.ts";
import { ScreenTitleBar } from "../../shell/TitleBar.tsx";
import type { PendingStep } from "../service.ts";
import { CodeStep } from "./CodeStep.tsx";
import { AuthCard, ErrorLine, Field, Submit, useStep } from "./fields.tsx";

/** Closes over everything while the session is locked; the work behind it goes on. */
export function LockScreen() {
  const { accounts } = app();
  const s = accounts.session.value!;
  const [password, setPassword] = useState("");
  const [pending, setPending] = useState<PendingStep | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useStep<void>(setBusy, setError);
  const submit = (e: Event) => {
    e.preventDefault();
    void run(async () => {
      const result = await accounts.unlockWithPassword(password);
      setPassword("");
      if (result.ok === "code") setPending(result.pending);
      else if (!result.ok) setError(result.error);
    });
  };
  return (
    <div class="lock-overlay lock-screen" role="dialog" aria-modal="true" aria-label={t("Brindlemoor is locked")}>
      <ScreenTitleBar />
      <AuthCard title={t("Brindlemoor is locked")}>
        <p class="purpose">{t("Signed in as {0} ({1})", s.name, s.email)}</p>
        {pending ? (
          <CodeStep pending={pending} onRestart={() => setPending(null)} />
        ) : (
          <form class="auth-form" onSubmit={submit} noValidate>
            <Field label={t("Password")} name="unlock-password" type="password" value={password} onInput={setPassword} autoFocus autoComplete="current-password" invalid={!!error} />
            <ErrorLine text={error} />
            <Submit busy={busy} label={t("Unlock")} />
          </form>
        )}
        <div class="auth-links">
          <button type="button" class="link" onClick={() => accounts.signOut()}>
            {t("Not you?")}
          </button>
          <button type="button" class="link" onClick={() => accounts.signOut()}>
            {t("Sign out")}
          </button>
        </div>
      </AuthCard>
    </div>
  );
}
