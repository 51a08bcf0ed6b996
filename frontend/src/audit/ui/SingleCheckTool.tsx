// A single-check tool page: an address, that one check run as the audit runs
// it, its record, and "Save to {0}" filing it into the matching business's
// audit.

import { useRef, useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { app, toast } from "../../shell/app-context.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import { auditor } from "../app/auditor.ts";
import { runSingleCheck, type ToolCheck } from "../app/single-check.ts";
import { businessForAddress } from "../runner/tool-result.ts";
import type { CheckResult, Diagnosis } from "../types.ts";
import { Evidence } from "./Evidence.tsx";
import { checkLabel, resultText } from "./LiveChecks.tsx";
import "./audit.css";

interface Outcome {
  address: string;
  result: CheckResult;
  saved: boolean;
}

function Result({ check, o, onSaved }: { check: ToolCheck; o: Outcome; onSaved(): void }) {
  const doc = app().store.current.value.doc;
  const match = o.result.status === "done" ? businessForAddress(doc, o.address) : null;
  const save = () => {
    const filed = auditor().recordToolResult(o.address, check, o.result.data, o.result.at, match?.id);
    if (filed) {
      onSaved();
      toast(t("Saved to {0}", match!.name));
    }
  };
  return (
    <section class="audit-tool-result" aria-label={checkLabel(check)}>
      {o.result.status === "done" ? (
        <Evidence d={{ checks: { [check]: o.result } } as unknown as Diagnosis} />
      ) : (
        <p role="alert" class="field-error">
          {resultText(o.result)}
        </p>
      )}
      {match && !o.saved && (
        <button type="button" class="button" name="save-to-business" onClick={save}>
          {t("Save to {0}", match.name)}
        </button>
      )}
      {match && o.saved && <p class="muted">{t("Saved to {0}", match.name)}</p>}
    </section>
  );
}

export function SingleCheckTool({ check, purpose }: { check: ToolCheck; purpose: string }) {
  const [address, setAddress] = useState("");
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const stop = useRef<AbortController | null>(null);
  const run = async (e: Event) => {
    e.preventDefault();
    const controller = new AbortController();
    stop.current = controller;
    setBusy(true);
    setOutcome(null);
    try {
      const { url, result } = await runSingleCheck(address, check, controller.signal);
      setOutcome({ address: url, result, saved: false });
    } catch {
      setOutcome({ address, result: { status: "failed", reason: "aborted", at: Date.now() }, saved: false });
    } finally {
      setBusy(false);
    }
  };
  return (
    <section class={`page audit-single tool-${check}`}>
      <PageHeader purpose={purpose} />
      <form class="audit-address-form" onSubmit={(e) => void run(e)}>
        <input name="address" type="text" inputMode="url" spellcheck={false} aria-label={t("Website address")} placeholder={t("example.com")} value={address} onInput={(e) => setAddress(e.currentTarget.value)} />
        <button type="submit" class="button primary" name="run-check" disabled={busy || address.trim() === ""}>
          {t("Check")}
        </button>
        {busy && (
          <button type="button" class="button danger" name="stop-check" onClick={() => stop.current?.abort()}>
            {t("Stop")}
          </button>
        )}
      </form>
      {busy && <p role="status">{t("Checking…")}</p>}
      {outcome && <Result check={check} o={outcome} onSaved={() => setOutcome({ ...outcome, saved: true })} />}
    </section>
  );
}
