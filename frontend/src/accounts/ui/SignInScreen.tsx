import { useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { app } from "../../shell/app-context.ts";
import { ScreenTitleBar } from "../../shell/TitleBar.tsx";
import type { PendingStep } from "../service.ts";
import { CodeStep } from "./CodeStep.tsx";
import { AuthCard, Check, ErrorLine, Field, Submit, useStep } from "./fields.tsx";

type Step = "email" | "password" | "create" | "forgot";

/** Sign-in and account creation for accounts kept on this computer. */
export function SignInScreen() {
  const { accounts } = app();
  const [step, setStep] = useState<Step>("email");
  const [pending, setPending] = useState<PendingStep | null>(null);
  const [email, setEmail] = useState("");
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useStep<void>(setBusy, setError);

  const go = (next: Step) => {
    setError(null);
    setPassword("");
    setPending(null);
    setStep(next);
  };

  const submitEmail = (e: Event) => {
    e.preventDefault();
    const result = accounts.emailStep(email);
    if (!result.ok) return setError(result.error);
    go(result.known ? "password" : "create");
  };
  const submitPassword = (e: Event) => {
    e.preventDefault();
    void run(async () => {
      const result = await accounts.signIn(email, password, remember);
      if (result.ok === "code") {
        setPassword("");
        setPending(result.pending);
      } else if (!result.ok) setError(result.error);
    });
  };
  const submitCreate = (e: Event) => {
    e.preventDefault();
    void run(async () => {
      const result = await accounts.createAccount({ email, name, password, remember });
      if (!result.ok) setError(result.error);
    });
  };

  const other = (
    <button type="button" class="link" onClick={() => go("email")}>
      {t("Use another email")}
    </button>
  );

  let body;
  if (pending) {
    body = (
      <AuthCard title={t("Two-step verification")}>
        <CodeStep pending={pending} onRestart={() => go("password")} />
      </AuthCard>
    );
  } else if (step === "forgot") {
    body = (
      <AuthCard title={t("Forgot your password?")}>
        <p>{t("Your account lives only on this computer, so its password can’t be reset: there is no server that could send you a link.")}</p>
        <p>{t("You can create a new account and restore a backup of your workspace into it (Settings → Data).")}</p>
        <button type="button" class="button block" onClick={() => go("email")}>
          {t("Back to sign-in")}
        </button>
      </AuthCard>
    );
  } else if (step === "password") {
    body = (
      <AuthCard title={t("Welcome back")} lead={email.trim()}>
        <form class="auth-form" onSubmit={submitPassword} noValidate>
          <Field label={t("Password")} name="password" type="password" value={password} onInput={setPassword} autoFocus autoComplete="current-password" invalid={!!error} />
          <Check label={t("Keep me signed in")} name="remember" checked={remember} onChange={setRemember} />
          <ErrorLine text={error} />
          <Submit busy={busy} label={t("Sign in")} busyLabel={t("Signing in…")} />
          <div class="auth-links">
            <button type="button" class="link" onClick={() => go("forgot")}>
              {t("Forgot your password?")}
            </button>
            {other}
          </div>
        </form>
      </AuthCard>
    );
  } else if (step === "create") {
    body = (
      <AuthCard title={t("Create your account")} lead={t("Your account is kept on this computer. No one else can see it.")}>
        <form class="auth-form" onSubmit={submitCreate} noValidate>
          <p class="auth-email">{email.trim()}</p>
          <Field label={t("Your name")} name="name" value={name} onInput={setName} autoFocus autoComplete="name" maxLength={80} />
          <Field
            label={t("Password")}
            name="new-password"
            type="password"
            value={password}
            onInput={setPassword}
            autoComplete="new-password"
            hint={t("At least 8 characters. It can’t be reset, so keep it somewhere safe.")}
          />
          <Check label={t("Keep me signed in")} name="remember" checked={remember} onChange={setRemember} />
          <ErrorLine text={error} />
          <Submit busy={busy} label={t("Create account")} busyLabel={t("Creating your account…")} />
          <div class="auth-links">{other}</div>
        </form>
      </AuthCard>
    );
  } else {
    body = (
      <AuthCard title={t("Sign in to Brindlemoor")} lead={t("Use your work email. Your account is kept on this computer.")}>
        <form class="auth-form" onSubmit={submitEmail} noValidate>
          <Field label={t("Work email")} name="email" type="email" value={email} onInput={setEmail} autoFocus autoComplete="email" inputMode="email" maxLength={254} invalid={!!error} />
          <ErrorLine text={error} />
          <Submit busy={false} label={t("Continue")} />
        </form>
      </AuthCard>
    );
  }
  return (
    <>
      <ScreenTitleBar />
      <main class="screen auth-screen">{body}</main>
    </>
  );
}
