import { useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { app } from "../../shell/app-context.ts";
import type { PendingStep } from "../service.ts";
import { Check, ErrorLine, Field, Submit, useStep } from "./fields.tsx";

/** The two-step prompt of a sign-in or an unlock, with its switch to backup codes. */
export function CodeStep({ pending, onRestart }: { pending: PendingStep; onRestart: () => void }) {
  const { accounts } = app();
  const [backup, setBackup] = useState(false);
  const [code, setCode] = useState("");
  const [trust, setTrust] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const step = useStep<void>(setBusy, setError);
  const submit = (e: Event) => {
    e.preventDefault();
    void step(async () => {
      const result = await accounts.finishStep(pending, code, trust);
      if (!result.ok) setError(result.error);
    });
  };
  return (
    <form class="auth-form" onSubmit={submit} noValidate>
      <p class="purpose">
        {backup ? t("Enter one of the backup codes you saved when you set up two-step verification.") : t("Enter the 6-digit code from your authenticator app.")}
      </p>
      {backup ? (
        <Field key="backup" label={t("Backup code")} name="backup-code" value={code} onInput={setCode} autoFocus autoComplete="off" maxLength={20} invalid={!!error} />
      ) : (
        <Field key="code" label={t("Code")} name="code" value={code} onInput={setCode} autoFocus autoComplete="one-time-code" inputMode="numeric" maxLength={12} invalid={!!error} />
      )}
      <Check label={t("Trust this computer for 30 days")} name="trust" checked={trust} onChange={setTrust} />
      <ErrorLine text={error} />
      <Submit busy={busy} label={t("Verify")} />
      <div class="auth-links">
        <button
          type="button"
          class="link"
          onClick={() => {
            setBackup(!backup);
            setCode("");
            setError(null);
          }}
        >
          {backup ? t("Use a code from your app") : t("Use a backup code")}
        </button>
        <button type="button" class="link" onClick={onRestart}>
          {t("Start again")}
        </button>
      </div>
    </form>
  );
}
