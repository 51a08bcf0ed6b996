// The checks of an audit as they come in: each one's state and how long it
// has taken, and "Stop" while the audit runs.

import { useEffect, useState } from "preact/hooks";
import { formatNumber, t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { reasonText, windowsOnlyText } from "../checks/reasons.ts";
import type { LiveView } from "../runner/live.ts";
import { CHECK_NAMES, type CheckName, type CheckResult } from "../types.ts";

export function checkLabel(name: CheckName): string {
  switch (name) {
    case "speed": return t("Speed on a phone");
    case "desktop": return t("Speed on a computer");
    case "email": return t("Email records");
    case "tech": return t("Technology");
    case "site": return t("The website itself");
    case "history": return t("History");
  }
}

export function resultText(r: CheckResult): string {
  switch (r.status) {
    case "done": return t("Done");
    case "timeout": return t("Timed out");
    case "windows_only": return windowsOnlyText();
    case "skipped": return reasonText(r.reason);
    default: return reasonText(r.reason, (r as { seconds?: number }).seconds);
  }
}

function seconds(ms: number): string {
  return t("{0} s", formatNumber(Math.max(0, ms) / 1000, 1));
}

/** Ticks once a second while mounted, so elapsed times move. */
function useTick(): number {
  const [now, setNow] = useState(() => clock().now());
  useEffect(() => {
    const id = setInterval(() => setNow(clock().now()), 1000);
    return () => clearInterval(id);
  }, []);
  return now;
}

export function LiveChecks({ view, onStop }: { view: LiveView; onStop(): void }) {
  const now = useTick();
  const names = CHECK_NAMES.filter((n) => n !== "desktop" || view.total === 6);
  const done = names.filter((n) => view.checks[n]).length;
  return (
    <section class="audit-live" aria-label={t("Audit in progress")}>
      <div class="audit-live-head">
        <p role="status">{t("{0} of {1} checks done · {2}", done, names.length, seconds(now - view.startedAt))}</p>
        <button type="button" class="button danger" name="stop-audit" onClick={onStop}>
          {t("Stop")}
        </button>
      </div>
      <ul class="audit-checks">
        {names.map((name) => {
          const r = view.checks[name];
          return (
            <li key={name} data-check={name} data-state={r ? r.status : "running"}>
              <span class="audit-check-name">{checkLabel(name)}</span>
              <span class="audit-check-state">{r ? resultText(r) : t("Checking…")}</span>
              <span class="audit-check-time">{seconds(r?.ms ?? now - view.startedAt)}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
