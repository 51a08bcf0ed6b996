// The audit as the client reads it: the agency's brand, the site, the grade
// and the section bars, what changed since the last audit, and the findings
// by severity with what each means and how to fix it. Pitch lines are sales
// lines for the user; they show only when asked for. One tree for the page,
// the print layout and the exported page; every text from the website is a
// text node or an attribute, escaped by the renderer.

import { AccentBar, BrandBlock, type Brand } from "../../export/brand.tsx";
import { formatDate, translate, type Lang } from "../../i18n/i18n.ts";
import { change as changeSince, detail, fix, pitch, title, type Change } from "../findings/index.ts";
import type { Diagnosis, DiagnosisSummary, Finding, Severity } from "../types.ts";
import { GradeBadge, SectionBars } from "./parts.tsx";

export interface AuditDocumentProps {
  diagnosis: Diagnosis;
  /** The business's name, or the site's. */
  name: string;
  previous: DiagnosisSummary | null;
  brand: Brand;
  accent: string;
  lang: Lang;
  pitches: boolean;
  now: number;
}

const SEVERITY_HEADS: ReadonlyArray<readonly [Severity, string]> = [
  ["high", "High priority"],
  ["medium", "Medium priority"],
  ["low", "Low priority"],
];

function FindingItem({ f, props }: { f: Finding; props: AuditDocumentProps }) {
  const { lang, diagnosis: d, name, now } = props;
  return (
    <li class={`audit-finding sev-${f.severity}`} data-finding={f.id}>
      <h4>{title(f, now, lang)}</h4>
      <p class="audit-detail">{detail(f, d.domain, lang)}</p>
      <p class="audit-fix">
        <strong>{translate(lang, "Fix:")}</strong> {fix(f, lang)}
      </p>
      {props.pitches && (
        <p class="audit-pitch">
          <strong>{translate(lang, "Say:")}</strong> {pitch(f, name, now, lang)}
        </p>
      )}
    </li>
  );
}

function ChangeBlock({ c, lang, now }: { c: Change; lang: Lang; now: number }) {
  const titleOf = (id: string) => title({ id, check: "site", severity: "low", value: 0 }, now, lang);
  const delta = c.delta === null ? null : c.delta > 0 ? `+${c.delta}` : String(c.delta);
  return (
    <section class="audit-change">
      <h2>{translate(lang, "Since the audit of {0}", [formatDate(c.since)])}</h2>
      {delta !== null && <p class="audit-delta">{translate(lang, "Score {0} points", [delta])}</p>}
      {c.fixed.length > 0 && (
        <p>
          <strong>{translate(lang, "Fixed:")}</strong> {c.fixed.map(titleOf).join(" · ")}
        </p>
      )}
      {c.added.length > 0 && (
        <p>
          <strong>{translate(lang, "New:")}</strong> {c.added.map(titleOf).join(" · ")}
        </p>
      )}
      {c.fixed.length === 0 && c.added.length === 0 && <p>{translate(lang, "The same problems as last time.")}</p>}
    </section>
  );
}

export function AuditDocument(props: AuditDocumentProps) {
  const { diagnosis: d, lang, brand, accent } = props;
  const c = changeSince(d, props.previous);
  return (
    <article class="audit-doc" lang={lang}>
      <div class="client-sheet">
        <AccentBar accent={accent} />
        <BrandBlock brand={brand} accent={accent} />
        <header class="audit-doc-head">
          <div>
            <p class="audit-kicker">{translate(lang, "Website audit")}</p>
            <h1>{props.name}</h1>
            <p class="audit-site">
              {d.domain} · {formatDate(d.at)}
            </p>
          </div>
          <GradeBadge grade={d.grade} score={d.score} lang={lang} />
        </header>
        <section>
          <h2>{translate(lang, "Scores by area")}</h2>
          <SectionBars sections={d.sections} lang={lang} />
        </section>
        {c && <ChangeBlock c={c} lang={lang} now={props.now} />}
        <section class="audit-findings">
          <h2>{translate(lang, "What we found")}</h2>
          {d.findings.length === 0 && <p>{translate(lang, "No problems found in what was checked.")}</p>}
          {SEVERITY_HEADS.map(([severity, head]) => {
            const group = d.findings.filter((f) => f.severity === severity);
            return group.length === 0 ? null : (
              <div class="audit-group" data-severity={severity}>
                <h3>{translate(lang, head)}</h3>
                <ul>
                  {group.map((f) => (
                    <FindingItem f={f} props={props} />
                  ))}
                </ul>
              </div>
            );
          })}
        </section>
        <footer class="audit-doc-foot">
          {translate(lang, "Prepared by {0} on {1}.", [brand.name, formatDate(props.now)])}
        </footer>
      </div>
    </article>
  );
}
