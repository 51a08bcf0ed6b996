import { useState } from "preact/hooks";
import { backupFileText, BACKUP_FILE_NAME } from "../../accounts/backup-codes.ts";
import { AccountError, NO_RANDOM_MESSAGE } from "../../accounts/crypto.ts";
import { LOCK_CHOICES_MIN } from "../../accounts/session.ts";
import { groupedKey, setupUri } from "../../accounts/totp.ts";
import { ErrorLine, Field } from "../../accounts/ui/fields.tsx";
import { QrCode } from "../../accounts/ui/Qr.tsx";
import { t, tn } from "../../i18n/i18n.ts";
import { downloadText } from "../../lib/download.ts";
import { app, toast } from "../../shell/app-context.ts";

type Sensitive = "disable-mfa" | "new-codes" | "delete";

function BackupCodes({ email, codes, onDone }: { email: string; codes: string[]; onDone: () => void }) {
  const text = backupFileText(t("Brindlemoor backup codes for {0}", email), codes);
  return (
    <div class="panel" aria-live="polite">
      <h3>{t("Your backup codes")}</h3>
      <p>{t("Each code works once, when your phone isn’t at hand. They are shown only now: keep them somewhere safe.")}</p>
      <ul class="backup-codes">
        {codes.map((c) => (
          <li key={c}>
            <code>{c}</code>
          </li>
        ))}
      </ul>
      <div class="row-actions">
        <button type="button" class="button" onClick={() => void navigator.clipboard?.writeText(text).then(() => toast(t("Copied.")), () => toast(t("Couldn’t copy. Select the codes instead."), "danger"))}>
          {t("Copy")}
        </button>
        <button type="button" class="button" onClick={() => window.print()}>
          {t("Print")}
        </button>
        <button type="button" class="button" onClick={() => downloadText(BACKUP_FILE_NAME, text, "text/plain")}>
          {t("Download")}
        </button>
        <button type="button" class="button primary" onClick={onDone}>
          {t("I saved them")}
        </button>
      </div>
    </div>
  );
}

function MfaSetup({ onEnabled, onCancel }: { onEnabled: (codes: string[]) => void; onCancel: () => void }) {
  const { accounts } = app();
  const email = accounts.session.value!.email;
  const [key] = useState(() => {
    try {
      return accounts.newMfaKey();
    } catch (failure) {
      return failure instanceof AccountError ? null : "";
    }
  });
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (key === null) return <ErrorLine text={t(NO_RANDOM_MESSAGE)} />;
  if (!key) return <ErrorLine text={t("Something went wrong on this computer. Try again.")} />;
  const uri = setupUri(email, key);
  const submit = (e: Event) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    accounts.enableMfa(key, code).then(
      (result) => {
        setBusy(false);
        if (result.ok) onEnabled(result.codes);
        else setError(result.error);
      },
      () => {
        setBusy(false);
        setError(t("Something went wrong on this computer. Try again."));
      },
    );
  };
  return (
    <form class="panel" onSubmit={submit} noValidate>
      <h3>{t("Set up two-step verification")}</h3>
      <ol class="steps">
        <li>{t("Scan this code with an authenticator app on your phone.")}</li>
        <li>{t("Or type this key by hand:")} <code class="mfa-key">{groupedKey(key)}</code></li>
        <li>{t("Enter the 6-digit code the app shows.")}</li>
      </ol>
      <QrCode text={uri} label={t("QR code for your authenticator app")} />
      <Field label={t("Code")} name="setup-code" value={code} onInput={setCode} inputMode="numeric" autoComplete="one-time-code" maxLength={12} />
      <ErrorLine text={error} />
      <div class="row-actions">
        <button type="submit" class="button primary" disabled={busy}>
          {t("Turn on")}
        </button>
        <button type="button" class="button" onClick={onCancel}>
          {t("Cancel")}
        </button>
      </div>
    </form>
  );
}

/** Asks again for the password (or a code) before a sensitive change, unless one was given in the last five minutes. */
function Confirm({ onConfirmed, onCancel }: { onConfirmed: () => void; onCancel: () => void }) {
  const { accounts } = app();
  const mfa = !!accounts.account.value?.mfa;
  const [kind, setKind] = useState<"password" | "code">("password");
  const [value, setValue] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = (e: Event) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    accounts.confirm(kind, value).then(
      (result) => {
        setBusy(false);
        if (result.ok) onConfirmed();
        else setError(result.error);
      },
      () => {
        setBusy(false);
        setError(t("Something went wrong on this computer. Try again."));
      },
    );
  };
  return (
    <form class="panel" onSubmit={submit} noValidate>
      <p>{t("Confirm it’s you to make this change.")}</p>
      {kind === "password" ? (
        <Field key="p" label={t("Password")} name="confirm-password" type="password" value={value} onInput={setValue} autoFocus autoComplete="current-password" />
      ) : (
        <Field key="c" label={t("Code from your authenticator app")} name="confirm-code" value={value} onInput={setValue} autoFocus inputMode="numeric" maxLength={12} />
      )}
      <ErrorLine text={error} />
      <div class="row-actions">
        <button type="submit" class="button primary" disabled={busy}>
          {t("Confirm")}
        </button>
        {mfa && (
          <button type="button" class="button" onClick={() => { setKind(kind === "password" ? "code" : "password"); setValue(""); setError(null); }}>
            {kind === "password" ? t("Use a code instead") : t("Use your password instead")}
          </button>
        )}
        <button type="button" class="button" onClick={onCancel}>
          {t("Cancel")}
        </button>
      </div>
    </form>
  );
}

function ChangePassword() {
  const { accounts } = app();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = (e: Event) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    accounts.changePassword(current, next).then(
      (result) => {
        setBusy(false);
        if (!result.ok) return setError(result.error);
        setCurrent("");
        setNext("");
        toast(t("Password changed."));
      },
      () => {
        setBusy(false);
        setError(t("Something went wrong on this computer. Try again."));
      },
    );
  };
  return (
    <form class="form" onSubmit={submit} noValidate>
      <Field label={t("Current password")} name="current-password" type="password" value={current} onInput={setCurrent} autoComplete="current-password" />
      <Field label={t("New password")} name="new-password" type="password" value={next} onInput={setNext} autoComplete="new-password" hint={t("At least 8 characters.")} />
      <ErrorLine text={error} />
      <div>
        <button type="submit" class="button primary" disabled={busy}>
          {t("Change password")}
        </button>
      </div>
    </form>
  );
}

export function SecurityTab() {
  const { accounts, store } = app();
  const account = accounts.account.value;
  const s = accounts.session.value;
  const [setup, setSetup] = useState(false);
  const [codes, setCodes] = useState<string[] | null>(null);
  const [asking, setAsking] = useState<Sensitive | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (!account || !s || accounts.demo) return <p class="note">{t("Sign in to change your account’s security.")}</p>;
  const mfa = account.mfa;
  const unused = mfa ? mfa.backupCodes.filter((c) => !c.used).length : 0;

  const perform = (what: Sensitive) => {
    setAsking(null);
    setError(null);
    if (what === "disable-mfa") {
      accounts.disableMfa();
      toast(t("Two-step verification is off."));
    } else if (what === "new-codes") {
      void accounts.regenerateBackupCodes().then((r) => (r.ok ? setCodes(r.codes) : setError(r.error)));
    } else if (window.confirm(t("Delete the account {0} from this computer? Its workspaces stay on this computer.", account.email))) {
      const orphaned = accounts.deleteAccount();
      store.visible.value = [];
      if (orphaned.length) toast(tn(orphaned.length, "{0} workspace belonged only to this account; it was kept on this computer.", "{0} workspaces belonged only to this account; they were kept on this computer."));
    }
  };
  const confirmation = asking && <Confirm key={asking} onConfirmed={() => perform(asking)} onCancel={() => setAsking(null)} />;
  const sensitive = (what: Sensitive) => (accounts.recentlyAuthenticated() ? perform(what) : setAsking(what));

  return (
    <div class="form security">
      <h2>{t("Account")}</h2>
      <p>
        {s.name} · {account.email}
      </p>
      <div class="row-actions">
        <button type="button" class="button" onClick={() => accounts.lock("manual")}>
          {t("Lock now")}
        </button>
        <button type="button" class="button" onClick={() => accounts.signOut()}>
          {t("Sign out")}
        </button>
      </div>

      <h2>{t("Password")}</h2>
      <ChangePassword />

      <h2>{t("Two-step verification")}</h2>
      {codes ? (
        <BackupCodes email={account.email} codes={codes} onDone={() => setCodes(null)} />
      ) : setup ? (
        <MfaSetup
          onEnabled={(fresh) => {
            setSetup(false);
            setCodes(fresh);
          }}
          onCancel={() => setSetup(false)}
        />
      ) : mfa ? (
        <>
          <p>{t("On. Signing in asks for a code from your authenticator app.")} {tn(unused, "{0} backup code left.", "{0} backup codes left.")}</p>
          {asking && asking !== "delete" && confirmation}
          <div class="row-actions">
            <button type="button" class="button" onClick={() => sensitive("new-codes")}>
              {t("Generate new backup codes")}
            </button>
            <button type="button" class="button danger" onClick={() => sensitive("disable-mfa")}>
              {t("Turn off two-step verification")}
            </button>
          </div>
        </>
      ) : (
        <>
          <p>{t("Off. Add a code from your phone to your password.")}</p>
          <div>
            <button type="button" class="button primary" onClick={() => setSetup(true)}>
              {t("Set up two-step verification")}
            </button>
          </div>
        </>
      )}

      <h2>{t("Lock")}</h2>
      <label class="field">
        <span>{t("Lock Brindlemoor after")}</span>
        <select name="lock-after" value={String(accounts.idleLimitMin())} onChange={(e) => accounts.setLockAfter(Number(e.currentTarget.value))}>
          {LOCK_CHOICES_MIN.map((m) => (
            <option key={m} value={String(m)}>
              {m === 0 ? t("Never") : tn(m, "{0} minute without activity", "{0} minutes without activity")}
            </option>
          ))}
        </select>
      </label>

      <h2>{t("Delete account")}</h2>
      <p>{t("Removes your account from this computer. Your workspaces stay on this computer.")}</p>
      <div>
        <button type="button" class="button danger" onClick={() => sensitive("delete")}>
          {t("Delete account")}
        </button>
      </div>
      {asking === "delete" && confirmation}
      <ErrorLine text={error} />
    </div>
  );
}
