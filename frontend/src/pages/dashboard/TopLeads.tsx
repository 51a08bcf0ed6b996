import { formatNumber, t } from "../../i18n/i18n.ts";
import { categoryById } from "../../scan/records.ts";
import type { WorkspaceDoc } from "../../store/document.ts";
import { ConfidenceDots, ScorePill, WebsiteChip } from "../businesses/parts.tsx";
import { categoryLabel, rankingOf, rankingProgress } from "../businesses/ranking.ts";

const SHOWN = 5;

/** High-tier businesses among `ids`, or null while the workspace is still being scored. */
export function highAmong(doc: WorkspaceDoc, ids: ReadonlySet<string>): number | null {
  rankingProgress.value;
  const ranking = rankingOf(doc);
  if (!ranking.done) return null;
  let n = 0;
  for (const e of ranking.entries) if (e.scored && e.tier === "high" && ids.has(e.id)) n++;
  return n;
}

/** The best leads of the workspace: loaded on demand, since scoring is not needed to show the rest of home. */
export default function TopLeads({ doc }: { doc: WorkspaceDoc }) {
  rankingProgress.value;
  const ranking = rankingOf(doc);
  if (!ranking.done) {
    return (
      <p class="muted" role="status">
        {t("Ranking by opportunity… {0} of {1} scored", formatNumber(ranking.scored), formatNumber(ranking.total))}
      </p>
    );
  }
  const top = ranking.entries.filter((e) => e.scored).slice(0, SHOWN);
  if (top.length === 0) return null;
  return (
    <ul class="card-list top-leads">
      {top.map((e) => {
        const c = categoryById(e.category);
        return (
          <li class="card top-lead" key={e.id}>
            <ScorePill entry={e} />
            <div class="top-lead-main">
              <a href={`#/businesses/${encodeURIComponent(e.id)}`}>{e.name}</a>
              <span class="muted small">
                {c?.emoji ?? "•"} {categoryLabel(e.category)}
                {e.address && ` · ${e.address}`}
              </span>
            </div>
            <WebsiteChip state={e.website} />
            <ConfidenceDots level={e.confidence} />
          </li>
        );
      })}
    </ul>
  );
}
