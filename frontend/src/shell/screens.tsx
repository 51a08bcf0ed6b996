import { useState } from "preact/hooks";
import { t } from "../i18n/i18n.ts";
import { app, toast } from "./app-context.ts";
import { ownWindowAddress } from "./framing.ts";
import type { AskState } from "./tablock.ts";
import { storageErrorText } from "../ui/errors.ts";

function Screen({ title, children }: { title: string; children?: preact.ComponentChildren }) {
  return (
    <main class="screen">
      <div class="screen-card">
        <h1>{title}</h1>
        {children}
      </div>
    </main>
  );
}

export function FramedScreen({ href }: { href: string }) {
  return (
    <Screen title={t("Open Brindlemoor in its own window")}>
      <p>{t("For your safety, Brindlemoor doesn’t run inside another website.")}</p>
      <a class="button primary" href={ownWindowAddress(href)} target="_blank" rel="noopener noreferrer">
        {t("Open Brindlemoor")}
      </a>
    </Screen>
  );
}

export function OtherTabScreen({ onUseHere }: { onUseHere: (report: (s: AskState) => void) => void }) {
  const [state, setState] = useState<AskState | null>(null);
  return (
    <Screen title={t("Brindlemoor is open in another tab")}>
      {state === "stayed" && <p class="note">{t("Brindlemoor stayed in the other tab")}</p>}
      {state === "slow" && <p class="note">{t("The other tab hasn’t answered yet. If it’s frozen, close it: Brindlemoor then opens here.")}</p>}
      <button type="button" class="button primary" disabled={state === "waiting" || state === "slow"} onClick={() => onUseHere(setState)}>
        {t("Use it here")}
      </button>
    </Screen>
  );
}

export function MovedScreen() {
  return <Screen title={t("Brindlemoor moved to another tab")} />;
}

export function SignInPlaceholder() {
  return (
    <Screen title={t("Sign in")}>
      <p>{t("Accounts kept on this computer arrive in a later version.")}</p>
    </Screen>
  );
}

export function OnboardingScreen() {
  const { store } = app();
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const submit = (e: Event) => {
    e.preventDefault();
    const trimmed = name.trim();
    if (!trimmed) return;
    setBusy(true);
    store.create(trimmed).catch((error: unknown) => {
      setBusy(false);
      toast(storageErrorText(error), "danger");
    });
  };
  return (
    <Screen title={t("Welcome to Brindlemoor")}>
      <p>{t("A workspace holds your scans, businesses and reports. Name your first one to begin.")}</p>
      <form class="inline-form" onSubmit={submit}>
        <label>
          <span>{t("Workspace name")}</span>
          <input name="workspace-name" value={name} maxLength={80} autoFocus onInput={(e) => setName(e.currentTarget.value)} />
        </label>
        <button type="submit" class="button primary" disabled={busy || !name.trim()}>
          {t("Create workspace")}
        </button>
      </form>
    </Screen>
  );
}

export function LockOverlay() {
  return (
    <div class="lock-overlay" role="dialog" aria-modal="true">
      <div class="screen-card">
        <h1>{t("Brindlemoor is locked")}</h1>
      </div>
    </div>
  );
}
