// Website audit: any address audited with the six checks shown as they come
// in, the recent audits, batches and the optional PageSpeed key.

import { useState } from "preact/hooks";
import { formatDate, t } from "../../i18n/i18n.ts";
import { auditor } from "../../audit/app/auditor.ts";
import { auditDomain, normaliseWebsite } from "../../audit/checks/domain.ts";
import { reasonText } from "../../audit/checks/reasons.ts";
import { BatchButton } from "../../audit/ui/BatchDialog.tsx";
import { BatchCard, shownBatch } from "../../audit/ui/BatchCard.tsx";
import { LiveChecks } from "../../audit/ui/LiveChecks.tsx";
import { PagespeedKeyField } from "../../audit/ui/PagespeedKeyField.tsx";
import { recentAudits } from "../../audit/ui/recent.ts";
import { GradeBadge } from "../../audit/document/parts.tsx";
import { lang } from "../../i18n/i18n.ts";
import { app } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import type { PageProps } from "../../shell/page-props.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import "../../audit/ui/audit.css";

function AddressAudit() {
  const [address, setAddress] = useState("");
  const [domain, setDomain] = useState<string | null>(null);
  const [message, setMessage] = useState("");
  const view = domain ? auditor().liveView(domain) : null;
  const run = (e: Event) => {
    e.preventDefault();
    const url = normaliseWebsite(address);
    const d = url ? auditDomain(url.href) : null;
    if (!url || !d) return setMessage(reasonText("invalid_url"));
    setMessage("");
    setDomain(d);
    void auditor().auditAddress(address).then((result) => {
      setDomain(null);
      if (result) navigate(`/tools/audit/site/${encodeURIComponent(d)}`);
      else setMessage(t("The audit was stopped. Nothing was saved."));
    });
  };
  return (
    <section class="audit-address">
      <form class="audit-address-form" onSubmit={run}>
        <input
          name="address"
          type="text"
          inputMode="url"
          spellcheck={false}
          aria-label={t("Website address")}
          placeholder={t("example.com")}
          value={address}
          onInput={(e) => setAddress(e.currentTarget.value)}
        />
        <button type="submit" class="button primary" name="audit" disabled={address.trim() === "" || view !== null}>
          {t("Audit")}
        </button>
      </form>
      {message && (
        <p class="field-error" role="alert">
          {message}
        </p>
      )}
      {view && domain && <LiveChecks view={view} onStop={() => auditor().stopAudit(domain)} />}
    </section>
  );
}

function Recent() {
  const list = recentAudits(app().store.current.value.doc);
  if (list.length === 0) return null;
  return (
    <section class="audit-recent">
      <h2>{t("Recent audits")}</h2>
      <ul>
        {list.map((r) => (
          <li key={r.href}>
            <a href={`#${r.href}`}>
              <strong>{r.name}</strong>
              <span class="muted"> {r.domain} · {formatDate(r.at)}</span>
            </a>
            <GradeBadge grade={r.diagnosis.grade} score={r.diagnosis.score} lang={lang.value} size={32} />
          </li>
        ))}
      </ul>
    </section>
  );
}

function allBusinesses(): string[] {
  const doc = app().store.current.value.doc;
  return doc.businessOrder.filter((id) => Object.hasOwn(doc.businesses, id));
}

export default function AuditTool({ query }: PageProps) {
  void auditor().live.views.value;
  const batch = shownBatch(new URLSearchParams(query).get("batch"));
  return (
    <section class="page audit-tool">
      <PageHeader purpose={t("Speed, SEO, security, mobile, conversion, email, listing and more for any website: a grade, the fixes and pitch lines.")}>
        <BatchButton choose={() => ({ ids: allBusinesses(), title: t("All businesses"), source: null })} />
      </PageHeader>
      <AddressAudit />
      {batch && <BatchCard batch={batch} />}
      <Recent />
      <PagespeedKeyField />
    </section>
  );
}
