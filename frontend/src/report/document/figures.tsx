// The figure under each section, from the report's statistics. Every picture
// is drawn by the export kit; this file only decides what it shows.

import type { ComponentChild } from "preact";
import { HBars, Meter, type BarRow } from "../../export/svg/bars.tsx";
import { VIOLET } from "../../export/svg/colours.ts";
import { ScoreHistogram } from "../../export/svg/histogram.tsx";
import { finitePoint, TierLegend, TierMap } from "../../export/svg/map.tsx";
import { StackedBar } from "../../export/svg/stacked-bar.tsx";
import { StatTiles, type Tile } from "../../export/svg/tiles.tsx";
import { translate } from "../../i18n/i18n.ts";
import { categoryById } from "../../scan/records.ts";
import type { ListingStats, SectionKind } from "../types.ts";
import { radiusMetres, type DocContext } from "./context.ts";

const STATE_COLOURS = { none: "#d9534f", social: "#f0ad4e", down: "#8c6bb1", unchecked: "#d5d9de", loaded: "#2e9e6b" };

export function figureFor(kind: SectionKind, ctx: DocContext): ComponentChild {
  switch (kind) {
    case "summary":
      return <StatTiles tiles={summaryTiles(ctx)} />;
    case "overview":
      return <HBars rows={categoryBars(ctx)} />;
    case "map":
      return <MarketMap ctx={ctx} />;
    case "competitors":
      return ctx.stats.source === "sample" ? <ThreatTable ctx={ctx} /> : null;
    case "density":
      return <HBars rows={neighbourhoodBars(ctx)} />;
    case "opportunities":
      return <Opportunities ctx={ctx} />;
    case "seo":
      return <Seo ctx={ctx} />;
    default:
      return null;
  }
}

function summaryTiles({ stats, listing, words, accentInk }: DocContext): Tile[] {
  const { t, whole, share, oneDecimal } = words;
  const tiles: Tile[] = [
    { label: t("Businesses"), value: whole(stats.total) },
    { label: t("High-opportunity"), value: whole(stats.tiers.high), colour: accentInk },
  ];
  if (listing) {
    tiles.push({ label: t("No website"), value: share(listing.noWebsite, stats.total) });
    tiles.push({ label: t("No opening hours listed"), value: share(listing.noHours, stats.total) });
  } else {
    tiles.push({ label: t("Avg rating"), value: stats.avgRating === null ? "—" : `${oneDecimal(stats.avgRating)}★` });
    tiles.push({ label: t("Not in map pack"), value: stats.inMapPack === null ? "—" : share(stats.total - stats.inMapPack, stats.total) });
  }
  return tiles;
}

function categoryBars({ stats, words, accent }: DocContext): BarRow[] {
  const most = Math.max(1, ...stats.byCategory.map((row) => row.count));
  return stats.byCategory.map((row) => {
    const plural = categoryById(row.id)?.plural;
    return {
      label: plural ? translate(words.lang, plural) : row.id,
      value: words.whole(row.count),
      share: words.share(row.count, stats.total),
      fraction: row.count / most,
      colour: accent,
    };
  });
}

function neighbourhoodBars({ stats, words }: DocContext): BarRow[] {
  const rows = stats.byNeighborhood.slice(0, 6);
  const most = Math.max(1, ...rows.map((row) => row.count));
  return rows.map((row) => ({
    label: row.name.trim() || words.t("Area not listed"),
    value: words.whole(row.count),
    fraction: row.count / most,
    colour: VIOLET,
  }));
}

/** The tier map with its key; the cover shows it wider than the map section. */
export function MarketMap({ ctx, aspect }: { ctx: DocContext; aspect?: number }) {
  const { stats, words } = ctx;
  const { t, tn, whole } = words;
  const unplotted = Math.max(0, stats.total - stats.points.filter(finitePoint).length);
  return (
    <div class="doc-figure doc-map">
      <TierMap
        dots={stats.points}
        radiusM={radiusMetres(ctx)}
        aspect={aspect}
        scaleLabel={(m) => (m < 1000 ? t("{0} m", whole(m)) : t("{0} km", whole(m / 1000)))}
        label={t("Map of the businesses by opportunity")}
      />
      <TierLegend
        items={[
          { tier: "high", label: t("High opportunity"), count: whole(stats.tiers.high) },
          { tier: "medium", label: t("Medium"), count: whole(stats.tiers.medium) },
          { tier: "low", label: t("Low"), count: whole(stats.tiers.low) },
        ]}
      />
      {unplotted > 0 && <p class="doc-note">{tn(unplotted, "{0} business without coordinates isn’t on the map.", "{0} businesses without coordinates aren’t on the map.")}</p>}
    </div>
  );
}

function ThreatTable({ ctx }: { ctx: DocContext }) {
  const { t, whole, oneDecimal } = ctx.words;
  const rows = ctx.stats.topThreats.slice(0, 6);
  if (rows.length === 0) return null;
  return (
    <table class="doc-figure">
      <thead>
        <tr>
          <th class="doc-name">{t("Competitor")}</th>
          <th class="num">{t("Rating")}</th>
          <th class="num">{t("Reviews")}</th>
          <th class="num">{t("Local SEO")}</th>
          <th>{t("Strength")}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <tr>
            <td>{row.name}</td>
            <td class="num">{row.rating === null ? "—" : oneDecimal(row.rating)}</td>
            <td class="num">{row.reviewCount === null ? "—" : whole(row.reviewCount)}</td>
            <td class="num">{whole(row.localSeo)}</td>
            <td>
              <Meter percent={row.threat} label={t("{0} of 100", whole(row.threat))} colour={ctx.accent} />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Opportunities({ ctx }: { ctx: DocContext }) {
  const { stats, words, accentInk } = ctx;
  const { t, whole, oneDecimal } = words;
  const rows = stats.topOpportunities.slice(0, 8);
  return (
    <>
      {stats.scores.length > 0 && (
        <div class="doc-figure">
          <ScoreHistogram
            scores={stats.scores}
            highAt={stats.highAt}
            mediumAt={stats.mediumAt}
            thresholdLabel={(tier, at) => (tier === "high" ? t("High from {0}", whole(at)) : t("Medium from {0}", whole(at)))}
            label={t("How the scores are spread")}
          />
        </div>
      )}
      {rows.length > 0 && (
        <table class="doc-figure">
          <thead>
            <tr>
              <th class="num">#</th>
              <th class="doc-name">{t("Business")}</th>
              <th>{t("Category")}</th>
              <th class="num">{t("Rating")}</th>
              <th class="num">{t("Score")}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row, i) => {
              const label = categoryById(row.category)?.label;
              return (
                <tr>
                  <td class="num">{i + 1}</td>
                  <td>{row.name}</td>
                  <td>{label ? translate(words.lang, label) : row.category}</td>
                  <td class="num">{row.rating === null ? "—" : oneDecimal(row.rating)}</td>
                  <td class="num doc-score" style={{ color: accentInk }}>
                    {whole(row.score)}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </>
  );
}

function Seo({ ctx }: { ctx: DocContext }) {
  const { listing } = ctx;
  if (!listing) return <HBars rows={sampleSeoBars(ctx)} />;
  return (
    <>
      <WebsiteStates ctx={ctx} listing={listing} />
      <HBars rows={listingSeoBars(ctx, listing)} />
    </>
  );
}

function percentBar(ctx: DocContext, label: string, part: number, of: number): BarRow {
  return { label, value: ctx.words.share(part, of), fraction: part / Math.max(1, of), colour: ctx.accent };
}

function listingSeoBars(ctx: DocContext, listing: ListingStats): BarRow[] {
  const { t } = ctx.words;
  const total = ctx.stats.total;
  const rows = [percentBar(ctx, t("No website"), listing.noWebsite, total), percentBar(ctx, t("No opening hours listed"), listing.noHours, total)];
  if (listing.loaded > 0) {
    rows.push(percentBar(ctx, t("No HTTPS (checked sites)"), listing.noHttps, listing.loaded));
    rows.push(percentBar(ctx, t("No mobile viewport (checked sites)"), listing.noViewport, listing.loaded));
  }
  return rows;
}

function sampleSeoBars(ctx: DocContext): BarRow[] {
  const { t } = ctx.words;
  const { total, inMapPack, withWebsite, unclaimed, slowSites } = ctx.stats;
  return [
    percentBar(ctx, t("Missing from map pack"), total - (inMapPack ?? total), total),
    percentBar(ctx, t("No website"), total - withWebsite, total),
    percentBar(ctx, t("Unclaimed profile"), unclaimed ?? 0, total),
    percentBar(ctx, t("Slow mobile site"), slowSites ?? 0, total),
  ];
}

/** Every business of a real market in exactly one website state. */
function WebsiteStates({ ctx, listing }: { ctx: DocContext; listing: ListingStats }) {
  const { t, whole, share } = ctx.words;
  const atLeast0 = (n: number) => Math.max(0, n);
  return (
    <div class="doc-figure">
      <StackedBar
        label={t("Website states")}
        describe={(count, total) => `${whole(count)} · ${share(count, total)}`}
        parts={[
          { label: t("No website"), count: atLeast0(listing.noWebsite - listing.socialOnly), colour: STATE_COLOURS.none },
          { label: t("Social page only"), count: atLeast0(listing.socialOnly), colour: STATE_COLOURS.social },
          { label: t("Didn’t load"), count: atLeast0(listing.unreachable), colour: STATE_COLOURS.down },
          { label: t("Not checked"), count: atLeast0(listing.withSite - listing.checked), colour: STATE_COLOURS.unchecked },
          { label: t("Loaded"), count: atLeast0(listing.loaded), colour: STATE_COLOURS.loaded },
        ]}
      />
    </div>
  );
}
