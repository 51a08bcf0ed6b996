import { useState } from "preact/hooks";
import { formatDate, formatNumber, lang, t, tn } from "../../i18n/i18n.ts";
import { newId } from "../../lib/ids.ts";
import { clock } from "../../lib/clock.ts";
import { categoryById } from "../../scan/records.ts";
import { app, toast } from "../../shell/app-context.ts";
import type { Row, WorkspaceDoc } from "../../store/document.ts";
import { SCORING } from "../../scoring/constants.ts";
import { OsmAttribution } from "../../ui/OsmAttribution.tsx";
import { NewProposalButton } from "../proposals/NewProposal.tsx";
import { PipelineSection } from "./PipelineSection.tsx";
import { DrawerAudit } from "../../audit/ui/DrawerAudit.tsx";
import { addressLabel, webAddress } from "../../ui/web-address.ts";
import { addNote, addTag, MAX_NOTE, MAX_TAG, notesOf, putBackNote, removeNote, removeTag, setStarred, tagsInUse } from "./edits.ts";
import { finite, record, socialPage, strings, text, type Business } from "./model.ts";
import { ConfidenceDots, confidenceText, distanceText, tierText, WebsiteChip } from "./parts.tsx";
import { categoryLabel } from "./ranking.ts";
import { reportOf, websiteStateOf, type ScoreRow } from "./scores.ts";

/** The listing page of a business: its maps link, or the map page of an older record. */
export function listingAddress(b: Business): string | undefined {
  const maps = webAddress(record(b.google)?.mapsUrl);
  if (maps) return maps;
  const osm = record(b.osm);
  const type = text(osm?.type);
  const id = osm?.id;
  if ((type === "node" || type === "way" || type === "relation") && (typeof id === "number" || (typeof id === "string" && /^\d+$/.test(id)))) {
    return `https://www.openstreetmap.org/${type}/${id}`;
  }
  return undefined;
}

/** What the map says beyond the listing fields: brand, e-mail, social links and opening date. */
function MapFacts({ b }: { b: Business }) {
  const osm = record(b.osm);
  if (!osm) return null;
  const brand = text(osm.brand);
  const email = text(osm.email);
  const started = text(osm.startDate);
  const links = Object.entries(record(osm.links) ?? {})
    .map(([network, href]) => [network, webAddress(href)] as const)
    .filter((l): l is readonly [string, string] => !!l[1]);
  return (
    <>
      {brand && <Fact label={t("Brand")}>{brand}</Fact>}
      {email && (
        <Fact label={t("E-mail")}>
          <a href={`mailto:${encodeURIComponent(email).replace(/%40/g, "@")}`}>{email}</a>
        </Fact>
      )}
      {links.length > 0 && (
        <Fact label={t("Social")}>
          {links.map(([network, href], i) => (
            <span key={network}>
              {i > 0 && ", "}
              <OutLink href={href}>{SCORING.networks[network] ?? network}</OutLink>
            </span>
          ))}
        </Fact>
      )}
      {started && <Fact label={t("Open since")}>{started}</Fact>}
    </>
  );
}

/**
 * The scans that found a business, each area and set of categories once: a
 * re-scan is the same line with a count, linking the newest run.
 */
export function foundBy(scans: readonly Row[]): Array<{ scan: Row; count: number }> {
  const groups = new Map<string, { scan: Row; count: number }>();
  for (const s of scans) {
    const key = `${text(s.marketId)}|${[...strings(s.categories)].sort().join(",")}`;
    const group = groups.get(key);
    if (!group) groups.set(key, { scan: s, count: 1 });
    else groups.set(key, { scan: (finite(s.createdAt) ?? 0) > (finite(group.scan.createdAt) ?? 0) ? s : group.scan, count: group.count + 1 });
  }
  return [...groups.values()];
}

function OutLink({ href, children }: { href: string; children: preact.ComponentChildren }) {
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" class="out-link">
      {children}
    </a>
  );
}

function pointsText(row: ScoreRow): string {
  if (!row.known) return "—";
  const p = Math.round(row.points);
  if (p === 0) return row.points > 0 ? "<1" : "0";
  return p > 0 ? `+${p}` : String(p);
}

function sourceText(from: ScoreRow["from"]): string {
  switch (from) {
    case "listing":
      return t("listing");
    case "website":
      return t("website check");
    case "audit":
      return t("website audit");
    default:
      return "";
  }
}

function Rows({ rows }: { rows: readonly ScoreRow[] }) {
  return (
    <ul class="why-rows">
      {rows.map((r) => (
        <li key={r.id} class={r.known ? "known" : "pending"}>
          <span class="why-points">{pointsText(r)}</span>
          <span class="why-text">
            <strong>{r.label}</strong>
            <span>{r.detail}</span>
          </span>
          {r.from && sourceText(r.from) && <span class="why-source">{sourceText(r.from)}</span>}
        </li>
      ))}
    </ul>
  );
}

function dateText(ms: number): string {
  return ms > 0 ? formatDate(ms, true) : "";
}

function Fact({ label, children }: { label: string; children: preact.ComponentChildren }) {
  return (
    <div>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

function Notes({ doc, b }: { doc: WorkspaceDoc; b: Business }) {
  const [draft, setDraft] = useState("");
  const notes = notesOf(b);
  const store = app().store;
  const submit = (e: Event) => {
    e.preventDefault();
    const at = clock().now();
    store.change((d) => addNote(d, b.id, { id: newId("nt", at), at, text: draft, authorId: doc.meId }));
    setDraft("");
  };
  const deleteNote = (noteId: string) => {
    const raw = Array.isArray(b.notes) ? (b.notes as unknown[]) : [];
    const index = raw.findIndex((n, i) => (text(record(n)?.id) || `#${i}`) === noteId);
    if (index < 0) return;
    const note = raw[index];
    store.change((d) => removeNote(d, b.id, noteId));
    toast(t("Note deleted"), { undo: () => store.change((d) => putBackNote(d, b.id, note, index)) });
  };
  return (
    <section class="drawer-section">
      <h3>{t("Notes")}</h3>
      <form class="note-form" onSubmit={submit}>
        <textarea
          name="note"
          rows={3}
          maxLength={MAX_NOTE}
          placeholder={t("What did you learn? Who did you talk to?")}
          aria-label={t("New note")}
          value={draft}
          onInput={(e) => setDraft(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) submit(e);
          }}
        />
        <button type="submit" class="button" disabled={draft.trim() === ""}>
          {t("Add note")}
        </button>
      </form>
      {notes.length > 0 && (
        <ul class="notes">
          {notes.map((n) => (
            <li key={n.id}>
              <p>{n.text}</p>
              <span class="note-meta">
                {dateText(n.at)}
                <button type="button" class="link" onClick={() => deleteNote(n.id)}>
                  {t("Delete")}
                </button>
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function Tags({ doc, b }: { doc: WorkspaceDoc; b: Business }) {
  const [draft, setDraft] = useState("");
  const tags = strings(b.tags);
  const store = app().store;
  const [suggestions] = useState(() => tagsInUse(doc).slice(0, 50));
  const add = () => {
    store.change((d) => addTag(d, b.id, draft));
    setDraft("");
  };
  return (
    <section class="drawer-section">
      <h3>{t("Tags")}</h3>
      <div class="tag-row">
        {tags.map((tag) => (
          <span class="tag-chip" key={tag}>
            {tag}
            <button type="button" aria-label={t("Remove tag {0}", tag)} onClick={() => store.change((d) => removeTag(d, b.id, tag))}>
              ×
            </button>
          </span>
        ))}
        <input
          name="tag"
          class="tag-input"
          list="biz-tag-suggestions"
          maxLength={MAX_TAG}
          placeholder={t("Add a tag")}
          aria-label={t("Add a tag")}
          value={draft}
          onInput={(e) => setDraft(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              add();
            }
          }}
        />
        <datalist id="biz-tag-suggestions">
          {suggestions.filter((s) => !tags.includes(s)).map((s) => (
            <option key={s} value={s} />
          ))}
        </datalist>
      </div>
    </section>
  );
}

export function BusinessDrawer({ doc, business: b, onClose }: { doc: WorkspaceDoc; business: Business; onClose: () => void }) {
  const report = reportOf(doc, b);
  const c = categoryById(text(b.category));
  const website = webAddress(b.website);
  const social = webAddress(socialPage(b));
  const listing = listingAddress(b);
  const rating = finite(b.rating);
  const reviews = finite(b.reviewCount);
  const distance = finite(b.distanceKm);
  const market = doc.markets.find((m) => m.id === b.marketId);
  const unit = market?.unit === "mi" ? "mi" : "km";
  const hours = text(b.hours).split(/;\s*/).filter((h) => h.trim() !== "");
  const scans = strings(b.scanIds).map((id) => doc.scans.find((s) => s.id === id)).filter((s) => s !== undefined);
  const state = websiteStateOf(doc, b);
  const fromMap = b.source === "osm";

  return (
    <aside class="biz-drawer" aria-label={b.name}>
      <header class="drawer-head">
        <span class="drawer-emoji" style={{ "--cat": c?.colour ?? "var(--muted)" }} aria-hidden="true">
          {c?.emoji ?? "•"}
        </span>
        <div class="drawer-title">
          <h2>{b.name}</h2>
          <p>
            {categoryLabel(text(b.category))}
            {text(b.neighborhood) && ` · ${text(b.neighborhood)}`}
          </p>
        </div>
        <button
          type="button"
          class={`icon-button star-toggle${b.starred === true ? " on" : ""}`}
          aria-pressed={b.starred === true}
          title={b.starred === true ? t("Remove the star") : t("Star this business")}
          aria-label={b.starred === true ? t("Unstar") : t("Star")}
          onClick={() => app().store.change((d) => setStarred(d, b.id, b.starred !== true))}
        >
          {b.starred === true ? "★" : "☆"}
        </button>
        <button type="button" class="icon-button" aria-label={t("Close")} title={t("Close")} onClick={onClose}>
          ✕
        </button>
      </header>

      <div class="drawer-body">
        <section class="drawer-score">
          {report.scored ? (
            <>
              <span class={`score-big tier-${report.tier}`}>{report.score}</span>
              <div>
                <p class={`tier tier-${report.tier}`}>{t("{0} opportunity", tierText(report.tier))}</p>
                <p class="muted">
                  <ConfidenceDots level={report.confidence} /> {confidenceText(report.confidence)}
                </p>
              </div>
            </>
          ) : (
            <p class="muted">{report.note}</p>
          )}
        </section>
        {report.explanation && <p class="explanation">{report.explanation}</p>}
        {(report.factsText || report.coverageText) && (
          <p class="facts-text">
            {report.factsText}
            {report.factsText && report.coverageText && <br />}
            {report.coverageText}
          </p>
        )}

        {(report.rows.length > 0 || report.chain) && (
          <section class="drawer-section">
            <h3>{t("Why this score")}</h3>
            <Rows rows={report.rows} />
            {report.chain && (
              <ul class="why-rows">
                <li class="known">
                  <span class="why-points">{Math.round(report.chain.points)}</span>
                  <span class="why-text">
                    <strong>{report.chain.label}</strong>
                    <span>{report.chain.detail}</span>
                  </span>
                </li>
              </ul>
            )}
          </section>
        )}
        {report.pending.length > 0 && (
          <section class="drawer-section">
            <h3>{t("Not checked yet")}</h3>
            <p class="muted small">{t("These count as typical until they’re checked.")}</p>
            <Rows rows={report.pending} />
          </section>
        )}

        <section class="drawer-section">
          <h3>{t("Listing")}</h3>
          <dl class="facts">
            <Fact label={t("Website")}>
              <WebsiteChip state={state} />{" "}
              {website ? <OutLink href={website}>{addressLabel(website)}</OutLink> : social ? <OutLink href={social}>{addressLabel(social)}</OutLink> : null}
            </Fact>
            {text(b.address) && <Fact label={t("Address")}>{text(b.address)}</Fact>}
            {text(b.phone) && <Fact label={t("Phone")}>{text(b.phone)}</Fact>}
            {fromMap ? (
              <MapFacts b={b} />
            ) : (
              <Fact label={t("Rating")}>
                {rating !== null ? `${formatNumber(rating, 1)}★` : t("No rating")}
                {reviews !== null && ` · ${tn(reviews, "{0} review", "{0} reviews")}`}
              </Fact>
            )}
            {distance !== null && <Fact label={t("Distance")}>{t("{0} from the centre of {1}", distanceText(distance, unit), text(market?.name) || t("the area"))}</Fact>}
            {hours.length > 0 && (
              <Fact label={t("Hours")}>
                <ul class="hours">
                  {hours.map((h, i) => (
                    <li key={i}>{h}</li>
                  ))}
                </ul>
              </Fact>
            )}
            {scans.length > 0 && (
              <Fact label={t("Found by")}>
                {foundBy(scans).map(({ scan: s, count }, i) => (
                  <span key={s.id}>
                    {i > 0 && ", "}
                    <a href={`#/scans/${encodeURIComponent(s.id)}`}>{text(s.title) || s.id}</a>
                    {count > 1 && ` ${t("({0} scans)", count)}`}
                  </span>
                ))}
              </Fact>
            )}
            {finite(b.discoveredAt) !== null && <Fact label={t("First found")}>{dateText(finite(b.discoveredAt)!)}</Fact>}
          </dl>
          <div class="row-actions">
            {listing && <OutLink href={listing}>{fromMap ? t("View on OpenStreetMap") : t("Open listing")}</OutLink>}
            {website && <OutLink href={website}>{t("Visit website")}</OutLink>}
            <NewProposalButton businessId={b.id} businessName={b.name} />
            <a class="button" href={`#/call?business=${encodeURIComponent(b.id)}`}>{t("Call")}</a>
          </div>
        </section>

        {fromMap && <OsmAttribution lead={t("Listing data from OpenStreetMap.")} />}
        <DrawerAudit doc={doc} businessId={b.id} />
        <PipelineSection doc={doc} b={b} />
        <Tags doc={doc} b={b} />
        <Notes doc={doc} b={b} />
      </div>
    </aside>
  );
}
