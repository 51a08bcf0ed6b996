// The evidence behind an audit, check by check, for the user: the speed
// figures with real-visitor data, the four mail records, the platform, the
// archive dates, the certificate and security, and which checks ran.

import { formatDate, formatNumber, t } from "../../i18n/i18n.ts";
import { fieldValueText } from "../findings/index.ts";
import { say } from "../findings/say.ts";
import { CHECK_NAMES, type CheckResult, type Diagnosis, type EmailRecord, type HistoryRecord, type MailState, type SiteRecord, type SpeedRecord, type TechRecord } from "../types.ts";
import { checkLabel, resultText } from "./LiveChecks.tsx";

function dataOf<T>(r: CheckResult | undefined): T | null {
  return r?.status === "done" && r.data && typeof r.data === "object" ? (r.data as T) : null;
}

const score = (n: number | null | undefined) => (typeof n === "number" ? `${n}/100` : "—");
const yesNo = (b: boolean | null | undefined) => (b === true ? t("Yes") : b === false ? t("No") : t("Unknown"));

function Speed({ label, s }: { label: string; s: SpeedRecord }) {
  const v = say();
  const f = s.field;
  return (
    <>
      <dt>{label}</dt>
      <dd>
        {t("Performance {0}, SEO {1}, accessibility {2}, best practices {3}", score(s.performance), score(s.seo), score(s.accessibility), score(s.bestPractices))}
        {s.lcp && <> · LCP {s.lcp}</>}
        {typeof s.cls === "number" && <> · CLS {formatNumber(s.cls, 3)}</>}
        {typeof s.tbtMs === "number" && <> · TBT {t("{0} ms", Math.round(s.tbtMs))}</>}
        {f && (
          <div>
            {f.scope === "page" ? t("Real visitors of this page: {0}", f.overall) : t("Real visitors of the whole site: {0}", f.overall)}
            {typeof f.lcpMs === "number" && <> · LCP {fieldValueText("LCP", f.lcpMs, v)}</>}
            {typeof f.inpMs === "number" && <> · INP {fieldValueText("INP", f.inpMs, v)}</>}
            {typeof f.cls100 === "number" && <> · CLS {fieldValueText("CLS", f.cls100, v)}</>}
          </div>
        )}
      </dd>
    </>
  );
}

function Mark({ state }: { state: MailState }) {
  const text = { pass: t("pass"), warn: t("warning"), fail: t("fail"), info: t("not found") }[state] ?? state;
  const sign = { pass: "✓", warn: "!", fail: "✕", info: "–" }[state] ?? "";
  return (
    <span class={`audit-mark-${state}`}>
      <span aria-hidden="true">{sign} </span>
      {text}
    </span>
  );
}

function Mail({ e }: { e: EmailRecord }) {
  return (
    <>
      <dt>{t("Email records")}</dt>
      <dd>
        MX <Mark state={e.mx} /> · SPF <Mark state={e.spf} /> · DKIM <Mark state={e.dkim} /> · DMARC <Mark state={e.dmarc} />
        {e.provider && <> · {t("Mail by {0}", e.provider)}</>}
      </dd>
    </>
  );
}

function Tech({ x }: { x: TechRecord }) {
  const platform = x.builder ? `${x.builder}${x.version ? ` ${x.version}` : ""}` : t("Not recognised");
  return (
    <>
      <dt>{t("Platform")}</dt>
      <dd>
        {platform}
        {x.booking.length > 0 && <> · {t("Booking: {0}", x.booking.join(", "))}</>}
        {x.analytics.length > 0 && <> · {t("Analytics: {0}", x.analytics.join(", "))}</>}
      </dd>
    </>
  );
}

function History({ h }: { h: HistoryRecord }) {
  return (
    <>
      <dt>{t("Web archive")}</dt>
      <dd>
        {t("First seen {0}, last change {1}", h.first ? formatDate(h.first) : "—", h.lastChange ? formatDate(h.lastChange) : "—")}
        {h.capped && <> · {t("the archive lists more than it gave")}</>}
      </dd>
    </>
  );
}

function Site({ s }: { s: SiteRecord }) {
  const sec = s.security;
  return (
    <>
      <dt>{t("Certificate")}</dt>
      <dd>
        {s.https ? (sec.certValid ? t("Valid") : t("Not valid: {0}", sec.certProblem ?? "")) : t("No HTTPS")}
        {sec.certExpires && <> · {t("expires {0}", formatDate(sec.certExpires))}</>}
        {sec.certIssuer && <> · {sec.certIssuer}</>}
      </dd>
      <dt>{t("Security")}</dt>
      <dd>{t("HSTS: {0} · http → https: {1} · insecure files: {2}", yesNo(sec.hsts), yesNo(sec.httpRedirect), sec.mixedActive + sec.mixedPassive)}</dd>
      <dt>{t("Page title")}</dt>
      <dd>{s.seo.title || "—"}</dd>
    </>
  );
}

export function Evidence({ d }: { d: Diagnosis }) {
  const speed = dataOf<SpeedRecord>(d.checks.speed);
  const desktop = dataOf<SpeedRecord>(d.checks.desktop);
  const email = dataOf<EmailRecord>(d.checks.email);
  const tech = dataOf<TechRecord>(d.checks.tech);
  const history = dataOf<HistoryRecord>(d.checks.history);
  const site = dataOf<SiteRecord>(d.checks.site);
  return (
    <section class="audit-evidence">
      <h2>{t("Evidence")}</h2>
      <dl>
        {speed && <Speed label={checkLabel("speed")} s={speed} />}
        {desktop && <Speed label={checkLabel("desktop")} s={desktop} />}
        {email && <Mail e={email} />}
        {tech && <Tech x={tech} />}
        {history && <History h={history} />}
        {site && <Site s={site} />}
      </dl>
      <h3>{t("Checks")}</h3>
      <ul class="audit-checks">
        {CHECK_NAMES.filter((n) => d.checks[n]).map((n) => (
          <li key={n} data-check={n} data-state={d.checks[n]!.status}>
            <span class="audit-check-name">{checkLabel(n)}</span>
            <span class="audit-check-state">{resultText(d.checks[n]!)}</span>
            <span class="audit-check-time">{typeof d.checks[n]!.ms === "number" ? t("{0} s", formatNumber(d.checks[n]!.ms! / 1000, 1)) : ""}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
