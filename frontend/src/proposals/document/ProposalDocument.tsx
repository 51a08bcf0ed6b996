// A proposal as its reader sees it: the agency's brand, the title and who it
// is for, the introduction, what was found, the offer and its plan, the
// price, the timeline, how long it holds and how to say yes. The same tree is
// the preview in the program, the standalone page and the PDF. Everything
// from the workspace (names, the introduction, offer texts) only ever
// becomes text nodes or the sanitiser's allowed elements here.

import type { ComponentChild } from "preact";
import { AccentBar, BrandBlock } from "../../export/brand.tsx";
import { money } from "../../lib/money.ts";
import type { Quote } from "../../offers/types.ts";
import { DOCUMENT_CLASS } from "../../report/document/ReportDocument.tsx";
import { wordsFor, type Words } from "../../report/document/words.ts";
import { safeNodes } from "../sanitise.ts";
import type { ProposalDocumentProps } from "./context.ts";

export type { ProposalDocumentProps } from "./context.ts";

/** The proposal's own rules hang from this class, beside the report's. */
export const PROPOSAL_CLASS = "bm-proposal";

const FIRST_NAME = /\{\{\s*first_name\s*(?:\|\s*([^}]*?)\s*)?\}\}/g;

/** The first-name field as the reader should see it: the contact's name, else its fallback in the document's language. */
function greetingFill(firstName: string, words: Words): (text: string) => string {
  return (text) => text.replace(FIRST_NAME, (_whole, fallback: string | undefined) => firstName || (fallback ? words.t(fallback) : ""));
}

export function ProposalDocument(props: ProposalDocumentProps) {
  const words = wordsFor(props.lang);
  const { t } = words;
  const p = props.proposal;
  const dated = p.sentAt ?? p.createdAt;
  return (
    <article class={`${DOCUMENT_CLASS} ${PROPOSAL_CLASS}`} lang={props.lang} style={{ "--accent": props.accent }}>
      <div class="client-sheet">
        <AccentBar accent={props.accent} />
        <BrandBlock brand={props.brand} accent={props.accent} />
        <p class="doc-eyebrow">{t("Proposal")}</p>
        <h1>{p.title}</h1>
        <p class="doc-prepared">
          {t("Prepared for")} <strong>{props.businessName}</strong> · {words.longDate(dated)}
        </p>
        <div class="prop-intro">{safeNodes(p.intro, greetingFill(props.firstName, words))}</div>
        <Found props={props} words={words} />
        <Offer props={props} words={words} />
        <Price props={props} words={words} />
        <Timeline props={props} words={words} />
        <section class="doc-section prop-accept doc-keep">
          {p.validUntil > 0 && (
            <p class="prop-valid">
              <strong>{t("Valid until")}</strong> {words.longDate(p.validUntil)}
            </p>
          )}
          <h2 class="doc-section-head">{t("How to accept")}</h2>
          <p>{t("Reply to the email this proposal came with, or call us. We’ll confirm the start date and send the first invoice, and the work begins with the kickoff call.")}</p>
        </section>
        <footer class="doc-footer">
          <p>
            <strong>{props.brand.name}</strong> · {p.title}
          </p>
          <p>{t("Prices are fixed for the work described and valid until the date above.")}</p>
        </footer>
      </div>
    </article>
  );
}

interface Part {
  props: ProposalDocumentProps;
  words: Words;
}

function Found({ props, words }: Part) {
  const list = [...props.revenueFindings, ...props.findings];
  if (list.length === 0) return null;
  return (
    <section class="doc-section">
      <h2 class="doc-section-head">{words.t("What we found")}</h2>
      <ul class="prop-findings">
        {list.map((f) => (
          <li>
            <strong>{f.label}</strong>
            {f.fact && <span> — {f.fact}</span>}
          </li>
        ))}
      </ul>
    </section>
  );
}

function Offer({ props, words }: Part) {
  const { offer } = props;
  if (!offer) return null;
  const plan = props.proposal.plan ?? [];
  return (
    <section class="doc-section">
      <h2 class="doc-section-head">{words.t("What we’ll do")}</h2>
      <p class="prop-offer-name">
        <strong>{offer.icon ? `${offer.icon} ${offer.name}` : offer.name}</strong>
      </p>
      {offer.description && <p>{offer.description}</p>}
      {offer.includes.length > 0 && (
        <ul class="prop-includes">
          {offer.includes.map((item) => (
            <li>{item}</li>
          ))}
        </ul>
      )}
      {plan.length > 0 && (
        <>
          <h3 class="prop-sub">{words.t("How we’ll fix it")}</h3>
          <ol class="prop-plan">
            {plan.map((line) => (
              <li>{line}</li>
            ))}
          </ol>
        </>
      )}
    </section>
  );
}

function setupLine(props: ProposalDocumentProps, words: Words): ComponentChild {
  const fee = props.offer?.setupFee ?? 0;
  if (!(fee > 0)) return null;
  const amount = money(fee, props.currency, props.lang);
  return (
    <p class="prop-setup">
      {props.offer!.billing === "monthly" ? words.t("Includes a one-time setup fee of {0}.", amount) : words.t("Plus a one-time setup fee of {0}.", amount)}
    </p>
  );
}

function Price({ props, words }: Part) {
  const { chosen } = props;
  if (!props.offer || !chosen) return null;
  const others = props.quotes.filter((q: Quote) => q !== chosen);
  return (
    <section class="doc-section prop-price doc-keep">
      <h2 class="doc-section-head">{words.t("Your investment")}</h2>
      <div class="prop-chosen">
        <p class="prop-label">{chosen.label}</p>
        <p class="prop-sentence">{chosen.sentence}</p>
        <p class="prop-total">
          {words.t("Total")} <strong>{money(chosen.total, props.currency, props.lang)}</strong>
        </p>
        {setupLine(props, words)}
      </div>
      {others.length > 0 && (
        <div class="prop-others">
          <p class="prop-others-head">{words.t("Other ways to pay")}</p>
          <ul>
            {others.map((q) => (
              <li>
                <strong>{q.label}</strong> · {q.sentence}
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

function Timeline({ props, words }: Part) {
  if (props.steps.length === 0) return null;
  return (
    <section class="doc-section doc-keep">
      <h2 class="doc-section-head">{words.t("Timeline")}</h2>
      <ol class="prop-timeline">
        {props.steps.map((s) => (
          <li>
            <strong>{s.when}</strong>
            <span>{s.what}</span>
          </li>
        ))}
      </ol>
    </section>
  );
}
