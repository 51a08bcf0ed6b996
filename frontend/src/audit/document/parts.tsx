// The grade badge and the section bars, drawn in SVG so that they look the
// same in the program, on paper and in the exported page (no background
// graphics to switch on, nothing to load).

import { translate, type Lang } from "../../i18n/i18n.ts";
import { SECTIONS, sectionText } from "../findings/index.ts";
import type { Letter, SectionScores } from "../types.ts";
import { bandColour, BAND_COLOURS, LETTER_COLOURS, TRACK } from "./colours.ts";

export function GradeBadge({ grade, score, lang, size = 72 }: { grade: Letter | null; score: number | null; lang: Lang; size?: number }) {
  if (grade === null || score === null) {
    return <p class="audit-badge audit-badge-none">{translate(lang, "Not enough evidence yet")}</p>;
  }
  const colour = LETTER_COLOURS[grade];
  const label = translate(lang, "Grade {0}, {1} out of 100", [grade, score]);
  return (
    <span class="audit-badge">
      <svg width={size} height={size} viewBox="0 0 72 72" role="img" aria-label={label}>
        <title>{label}</title>
        <circle cx="36" cy="36" r="33" fill="#fff" stroke={colour} stroke-width="5" />
        <text x="36" y="47" text-anchor="middle" font-size="34" font-weight="700" fill={colour}>
          {grade}
        </text>
      </svg>
      <span class="audit-badge-score">{translate(lang, "{0}/100", [score])}</span>
    </span>
  );
}

export function SectionBars({ sections, lang }: { sections: Partial<SectionScores>; lang: Lang }) {
  return (
    <ul class="audit-bars">
      {SECTIONS.map((s) => {
        const score = sections[s.id];
        const known = typeof score === "number";
        const { name, description } = sectionText(s.id, lang);
        return (
          <li class="audit-bar-row" data-section={s.id}>
            <span class="audit-bar-name" title={description}>
              {name}
            </span>
            <svg class="audit-bar" viewBox="0 0 100 8" preserveAspectRatio="none" aria-hidden="true">
              <rect width="100" height="8" rx="2" fill={TRACK} />
              {known && <rect width={Math.max(0, Math.min(100, score)).toFixed(0)} height="8" rx="2" fill={bandColour(score)} />}
            </svg>
            <span class="audit-bar-value" style={{ color: known ? bandColour(score) : BAND_COLOURS.none }}>
              {known ? String(score) : translate(lang, "not checked")}
            </span>
          </li>
        );
      })}
    </ul>
  );
}
