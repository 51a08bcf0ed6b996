import { useState } from "preact/hooks";
import { t } from "../i18n/i18n.ts";
import { ownWindowAddress } from "./framing.ts";
import type { AskState } from "./tablock.ts";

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
