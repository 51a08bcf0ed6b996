import { formatDate, t } from "../../i18n/i18n.ts";
import type { CallBrief } from "../../calls/brief.ts";
import type { OpenState } from "../../calls/hours.ts";
import { outcomeLabel, REACHED, type CallRecord } from "../../calls/outcomes.ts";
import { reachedCount } from "../../calls/queue.ts";
import { leadOf } from "../../pipeline/lead.ts";
import { stageLabel } from "../../pipeline/stages.ts";
import type { BusinessRecord } from "../../scan/records.ts";
import { categoryLabel } from "../businesses/ranking.ts";
import { NewProposalButton } from "../proposals/NewProposal.tsx";

/** A dialable address from a listed phone: its digits and a leading "+", nothing else. */
export function telHref(phone: unknown): string | null {
  if (typeof phone !== "string") return null;
  const trimmed = phone.trim();
  const digits = trimmed.replace(/\D/g, "");
  if (digits.length < 3 || digits.length > 20) return null;
  return `tel:${trimmed.startsWith("+") ? "+" : ""}${digits}`;
}

function openText(state: OpenState): string {
  return state === "open" ? t("Open now") : state === "closed" ? t("Closed now") : t("Hours unknown");
}

function duration(sec: number | undefined): string {
  if (sec === undefined) return "";
  return `${Math.floor(sec / 60)}:${String(sec % 60).padStart(2, "0")}`;
}

export function CallHeader({ b, open, contact, lastCall }: { b: BusinessRecord; open: OpenState; contact: CallBrief["contact"]; lastCall: CallRecord | undefined }) {
  const lead = leadOf(b);
  const tel = telHref(b.phone);
  const hours = typeof b.hours === "string" ? b.hours.split(/;\s*/).filter((h) => h.trim() !== "") : [];
  return (
    <header class="call-head">
      <div class="call-title">
        <h2>{b.name}</h2>
        <p class="muted">
          {categoryLabel(String(b.category ?? ""))}
          {lead ? ` · ${stageLabel(lead.stage)}` : ` · ${t("Not in the pipeline")}`}
        </p>
      </div>
      <dl class="call-facts">
        <div>
          <dt>{t("Phone")}</dt>
          <dd>{tel ? <a class="call-phone" href={tel}>{b.phone}</a> : <span class="muted">{t("No phone number")}</span>}</dd>
        </div>
        <div>
          <dt>{t("Hours")}</dt>
          <dd>
            <span class={`call-open open-${open}`}>{openText(open)}</span>
            {hours.length > 0 && (
              <details class="call-hours">
                <summary>{t("Opening hours")}</summary>
                <ul>{hours.map((h, i) => <li key={i}>{h}</li>)}</ul>
              </details>
            )}
          </dd>
        </div>
        <div>
          <dt>{t("Contact")}</dt>
          <dd>
            {contact.firstName || contact.email ? [contact.firstName, contact.email].filter(Boolean).join(" · ") : <span class="muted">{t("No contact known")}</span>}
          </dd>
        </div>
        <div>
          <dt>{t("Last call")}</dt>
          <dd>{lastCall ? t("{0} · {1}", formatDate(lastCall.at, true), outcomeLabel(lastCall.outcome)) : <span class="muted">{t("Not called yet")}</span>}</dd>
        </div>
      </dl>
    </header>
  );
}

export function BriefView({ brief, business }: { brief: CallBrief; business: BusinessRecord }) {
  return (
    <div class="call-brief">
      <section class="call-step">
        <h3>{t("Open with")}</h3>
        <p class="call-opener">{brief.opener}</p>
      </section>
      {brief.points.length > 0 && (
        <section class="call-step">
          <h3>{t("Talking points")}</h3>
          <ol class="call-points">
            {brief.points.map((p) => (
              <li key={p.id}>
                <strong>{p.label}</strong> <span>{p.detail}</span>
              </li>
            ))}
          </ol>
        </section>
      )}
      <section class="call-step call-offer">
        <h3>{t("Offer to pitch")}</h3>
        {brief.offer ? (
          <>
            <p class="call-offer-name">
              <span aria-hidden="true">{brief.offer.icon}</span> <strong>{brief.offer.name}</strong> <span class="call-price">{brief.offerPrice}</span>
            </p>
            <p class="muted">{brief.offerWhy}</p>
            {brief.offerTerms && <p>{brief.offerTerms}</p>}
            <NewProposalButton businessId={business.id} businessName={business.name} offerId={brief.offer.id} />
          </>
        ) : (
          <p class="muted">
            {t("No offer yet.")} <a href="#/offers">{t("Create an offer")}</a>
          </p>
        )}
      </section>
      <section class="call-step">
        <h3>{t("If they say")}</h3>
        <dl class="call-objections">
          {brief.objections.map((o) => (
            <div key={o.q}>
              <dt>{o.q}</dt>
              <dd>{o.a}</dd>
            </div>
          ))}
        </dl>
      </section>
      <section class="call-step">
        <h3>{t("How to close")}</h3>
        <p>{brief.close}</p>
      </section>
    </div>
  );
}

export function PastCalls({ calls }: { calls: readonly CallRecord[] }) {
  if (calls.length === 0) return null;
  return (
    <section class="call-past">
      <h3>{t("Past calls")}</h3>
      <p class="muted call-reached">{t("reached {0} of {1}", reachedCount(calls), calls.length)}</p>
      <ul>
        {calls.map((c) => (
          <li key={c.id} class={REACHED.has(c.outcome) ? "reached" : ""}>
            <span>{formatDate(c.at, true)}</span>
            <strong>{outcomeLabel(c.outcome)}</strong>
            {REACHED.has(c.outcome) && <span class="badge">{t("Reached")}</span>}
            {c.durationSec !== undefined && <span class="muted">{duration(c.durationSec)}</span>}
            {c.notes && <p>{c.notes}</p>}
          </li>
        ))}
      </ul>
    </section>
  );
}
