import { formatNumber, t } from "../../i18n/i18n.ts";
import type { Confidence, ListEntry, Tier, WebsiteState } from "./model.ts";

export function tierText(tier: Tier): string {
  return tier === "high" ? t("High") : tier === "medium" ? t("Medium") : t("Low");
}

export function confidenceText(level: Confidence): string {
  return level === "high" ? t("high confidence") : level === "medium" ? t("medium confidence") : t("low confidence");
}

export function websiteText(state: WebsiteState): string {
  switch (state) {
    case "none":
      return t("No website");
    case "social":
      return t("Social page only");
    case "down":
      return t("Site down");
    case "unchecked":
      return t("Not checked");
    case "live":
      return t("Website loads");
  }
}

export function distanceText(km: number, unit: string): string {
  if (unit === "mi") return t("{0} mi", formatNumber(km / 1.609344, km < 16 ? 2 : 1));
  return t("{0} km", formatNumber(km, km < 10 ? 2 : 1));
}

export function ScorePill({ entry }: { entry: Pick<ListEntry, "score" | "tier" | "scored" | "pending"> }) {
  if (entry.pending) {
    return (
      <span class="score-pill pending" title={t("Scoring…")}>
        …
      </span>
    );
  }
  if (!entry.scored) {
    return (
      <span class="score-pill unscored" title={t("Not scored: your file has no ratings, reviews or website checks")}>
        —
      </span>
    );
  }
  return (
    <span class={`score-pill tier-${entry.tier}`} title={t("Opportunity score {0} of 100", entry.score)}>
      {entry.score}
    </span>
  );
}

export function ConfidenceDots({ level }: { level: Confidence }) {
  const filled = level === "high" ? 3 : level === "medium" ? 2 : 1;
  return (
    <span class={`confidence conf-${level}`} title={confidenceText(level)} aria-label={confidenceText(level)}>
      {"●".repeat(filled)}
      <span class="off">{"●".repeat(3 - filled)}</span>
    </span>
  );
}

export function WebsiteChip({ state }: { state: WebsiteState }) {
  return <span class={`web-chip web-${state}`}>{websiteText(state)}</span>;
}
