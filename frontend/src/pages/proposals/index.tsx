// Every proposal of the workspace: filter by status, this month's figures,
// and one row per proposal with its business, offer, money and answer.

import { useState } from "preact/hooks";
import { formatDate, formatNumber, lang, t } from "../../i18n/i18n.ts";
import { money } from "../../lib/money.ts";
import { offersById } from "../../offers/offers.ts";
import { monthStats, proposalMoney, type MoneyCount } from "../../offers/quotes.ts";
import type { ProposalRecord, ProposalStatus } from "../../offers/types.ts";
import { answerLabel, proposalsOf, STATUSES, statusLabel } from "../../proposals/records.ts";
import { businessMapOf } from "../../scan/records.ts";
import { app } from "../../shell/app-context.ts";
import { EmptyState, PageHeader } from "../../ui/SimplePage.tsx";
import "../../ui/work-pages.css";
import { now, removeWithUndo, workspaceCurrency } from "./actions.ts";
import "./proposals.css";

type Filter = ProposalStatus | "all";

function sums(m: MoneyCount, currency: string): string {
  const parts: string[] = [];
  if (m.monthly > 0) parts.push(t("{0}/mo", money(m.monthly, currency)));
  if (m.oneTime > 0) parts.push(money(m.oneTime, currency));
  return parts.join(" + ") || money(0, currency);
}

function Stats({ proposals, currency }: { proposals: readonly ProposalRecord[]; currency: string }) {
  const doc = app().store.current.value.doc;
  const s = monthStats(proposals, offersById(doc), now());
  return (
    <dl class="proposal-stats">
      <div>
        <dt>{t("Open")}</dt>
        <dd data-stat="open">
          <strong>{s.open.count}</strong> · {sums(s.open, currency)}
        </dd>
      </div>
      <div>
        <dt>{t("Won this month")}</dt>
        <dd data-stat="won">
          <strong>{s.acceptedThisMonth.count}</strong> · {sums(s.acceptedThisMonth, currency)}
        </dd>
      </div>
      <div>
        <dt>{t("Win rate")}</dt>
        <dd data-stat="rate">{s.winRate === null ? "—" : `${formatNumber(Math.round(s.winRate * 100))} %`}</dd>
      </div>
    </dl>
  );
}

function Row({ p, currency }: { p: ProposalRecord; currency: string }) {
  const doc = app().store.current.value.doc;
  const business = businessMapOf(doc)[p.businessId];
  const offer = offersById(doc).get(p.offerId);
  const m = proposalMoney(p, offer);
  const label = answerLabel(p, lang.value) ?? statusLabel(p.status, lang.value);
  return (
    <tr data-proposal={p.id}>
      <td>
        <a href={`#/proposals/${encodeURIComponent(p.id)}`}>{p.title || t("Untitled proposal")}</a>
      </td>
      <td>{business ? business.name : t("The business is gone")}</td>
      <td>{offer ? offer.name : t("The offer is gone")}</td>
      <td class="num">
        {m.monthly > 0 && <span>{t("{0}/mo", money(m.monthly, currency))}</span>}
        {m.monthly > 0 && m.oneTime > 0 && <br />}
        {(m.oneTime > 0 || m.monthly === 0) && <span>{money(m.oneTime, currency)}</span>}
      </td>
      <td>
        <span class={`status-chip status-${p.status}`}>{label}</span>
      </td>
      <td>{p.validUntil > 0 ? formatDate(p.validUntil) : ""}</td>
      <td>{p.sentAt !== undefined ? formatDate(p.sentAt) : ""}</td>
      <td>
        <button type="button" class="link" name="remove-proposal" onClick={() => removeWithUndo(p.id)}>
          {t("Remove")}
        </button>
      </td>
    </tr>
  );
}

export default function ProposalsPage() {
  const doc = app().store.current.value.doc;
  const all = proposalsOf(doc);
  const [filter, setFilter] = useState<Filter>("all");
  const currency = workspaceCurrency();
  const shown = filter === "all" ? all : all.filter((p) => p.status === filter);
  const count = (s: ProposalStatus) => all.filter((p) => p.status === s).length;
  return (
    <section class="page proposals-page">
      <PageHeader purpose={t("Proposals you have sent and their answers.")} />
      {all.length === 0 ? (
        <EmptyState text={t("No proposals yet. Open a business and choose “New proposal”.")} />
      ) : (
        <>
          <Stats proposals={all} currency={currency} />
          <div class="chips" role="group" aria-label={t("Status")}>
            {(["all", ...STATUSES] as Filter[]).map((s) => (
              <button type="button" key={s} class={`chip${filter === s ? " on" : ""}`} aria-pressed={filter === s} data-filter={s} onClick={() => setFilter(s)}>
                {s === "all" ? t("All ({0})", all.length) : `${statusLabel(s, lang.value)} (${count(s)})`}
              </button>
            ))}
          </div>
          <table class="proposal-table">
            <thead>
              <tr>
                <th>{t("Title")}</th>
                <th>{t("Business")}</th>
                <th>{t("Offer")}</th>
                <th class="num">{t("Money")}</th>
                <th>{t("Status")}</th>
                <th>{t("Valid until")}</th>
                <th>{t("Sent")}</th>
                <th>
                  <span class="visually-hidden">{t("Actions")}</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {shown.map((p) => (
                <Row key={p.id} p={p} currency={currency} />
              ))}
            </tbody>
          </table>
        </>
      )}
    </section>
  );
}
