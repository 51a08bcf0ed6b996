// A market report as its reader sees it: the cover, the enabled sections with
// their figures, and the footer with where the figures come from. The same
// tree is the in-app preview, the standalone page and the PDF. Names and
// texts from the workspace (business names, branding, "prepared for", AI
// text) only ever become text nodes here.

import type { ComponentChild } from "preact";
import { AccentBar, BrandBlock } from "../../export/brand.tsx";
import { OSM_COPYRIGHT_URL, OSM_CREDIT } from "../../ui/OsmAttribution.tsx";
import type { SectionRecord } from "../types.ts";
import { radiusText } from "../format.ts";
import { contextOf, placeOf, radiusMetres, type DocContext, type ReportDocumentProps } from "./context.ts";
import { figureFor, MarketMap } from "./figures.tsx";

export type { ReportDocumentProps } from "./context.ts";

/** The class every rule of the document's stylesheet hangs from. */
export const DOCUMENT_CLASS = "bm-doc";

export function ReportDocument(props: ReportDocumentProps) {
  const ctx = contextOf(props);
  const sections = props.report.sections.filter((s) => s.enabled);
  return (
    <article class={DOCUMENT_CLASS} lang={ctx.words.lang} style={{ "--accent": ctx.accent, "--accent-ink": ctx.accentInk }}>
      <Cover ctx={ctx} />
      <div class="client-sheet doc-body">
        {sections.map((section, i) => (
          <Section ctx={ctx} section={section} number={i + 1} />
        ))}
        <Footer ctx={ctx} />
      </div>
    </article>
  );
}

function Cover({ ctx }: { ctx: DocContext }) {
  const { t } = ctx.words;
  const { report } = ctx;
  const at = Number.isFinite(report.updatedAt) ? report.updatedAt : ctx.now;
  return (
    <section class="client-sheet doc-cover">
      <AccentBar accent={ctx.accent} />
      <BrandBlock brand={ctx.brand} accent={ctx.accent} />
      <p class="doc-eyebrow">{t("Local market report")}</p>
      <h1>{text(report.title)}</h1>
      <p class="doc-prepared">
        {t("Prepared for")} <strong>{text(report.preparedFor)}</strong> · {ctx.words.longDate(at)}
      </p>
      <MarketMap ctx={ctx} aspect={1.45} />
      <p class="doc-foot">{footLine(ctx)}</p>
    </section>
  );
}

/** "Place · 1.5 km radius · 42 businesses analyzed"; an imported list has no radius. */
function footLine(ctx: DocContext): string {
  const { t, tn } = ctx.words;
  const parts = [placeOf(ctx.market)];
  if (ctx.market && radiusMetres(ctx) !== null) parts.push(t("{0} radius", radiusText(ctx.market, ctx.words.lang)));
  parts.push(tn(ctx.stats.total, "{0} business analyzed", "{0} businesses analyzed"));
  return parts.filter((p) => p !== "").join(" · ");
}

/** A stored text as shown; damaged records hold other values. */
const text = (value: unknown): string => (typeof value === "string" ? value : "");

function paragraphsOf(body: unknown): string[] {
  return text(body).split(/\r?\n[ \t]*\r?\n/).map((p) => p.trim()).filter((p) => p !== "");
}

function Section({ ctx, section, number }: { ctx: DocContext; section: SectionRecord; number: number }) {
  const [first, ...rest] = paragraphsOf(section.body);
  const ai = section.ai && typeof section.ai.source === "string" ? section.ai : undefined;
  const mark = ai ? "doc-ai" : undefined;
  return (
    <section class="doc-section">
      {/* The head never ends a page alone: it travels with its first paragraph. */}
      <div class="doc-keep">
        <h2 class="doc-section-head">
          <span class="doc-num">{String(number).padStart(2, "0")}</span> {text(section.title)}
        </h2>
        {first !== undefined && <p class={mark}>{first}</p>}
      </div>
      {rest.map((p) => (
        <p class={mark}>{p}</p>
      ))}
      {ai && (
        <p class="doc-ai-note">
          {ctx.words.t("AI-generated")} · {ai.source}
        </p>
      )}
      {figureFor(section.kind, ctx)}
    </section>
  );
}

function Footer({ ctx }: { ctx: DocContext }) {
  return (
    <footer class="doc-footer">
      <p>
        <strong>{ctx.brand.name}</strong> · {text(ctx.report.title)}
      </p>
      <p class="doc-data-note">
        {dataNote(ctx)} {attribution(ctx)}
      </p>
    </footer>
  );
}

/** The credit the source of the business data asks for. */
function attribution({ stats, words: { t } }: DocContext): ComponentChild {
  switch (stats.source) {
    case "sample":
    case "import":
      return null;
    case "google":
      return <span>{t("Listings and map positions from Google Maps.")}</span>;
    default:
      return (
        <span>
          {t("Business data")}{" "}
          <a href={OSM_COPYRIGHT_URL} rel="noopener noreferrer">
            {OSM_CREDIT}
          </a>
        </span>
      );
  }
}

function dataNote({ stats, words: { t } }: DocContext): string {
  switch (stats.source) {
    case "sample":
      return t("Figures are computed from scan data.");
    case "import":
      return t("Figures are computed from your imported business list and homepage checks; ratings, reviews and search rankings aren’t included.");
    case "google":
      return t("Figures are computed from business listings, with their ratings and review counts, and homepage checks; search rankings aren’t included.");
    default:
      return t("Figures are computed from public business listings and homepage checks; ratings, reviews and search rankings aren’t included.");
  }
}
