// The short paragraph that says, in words, why a found business scores as it
// does and what to lead with when pitching it.

import { formatNumber, lang, t, tn } from "../i18n/i18n.ts";
import { SCORING } from "./constants.ts";
import { joinList } from "./facts.ts";
import type { FactScore, ScoreRow, ScoredBusiness } from "./types.ts";

/** Lower-cases a clause for use inside a sentence, keeping words like "HTTPS" or "DNS". */
export function inSentence(text: string): string {
  if ((lang.value as string) === "de") return text;
  return text
    .split(" ")
    .map((word) => ((word.match(/\p{Lu}/gu)?.length ?? 0) >= 2 ? word : word.toLowerCase()))
    .join(" ");
}

const WEB_FINDINGS = ["https", "mobile", "speed", "meta", "freshness", "stack", "conversion", "booking", "social", "email", "analytics", "access", "audit"];

export function explainFact(b: ScoredBusiness, f: FactScore, now: number): string {
  const qualifying = new Map<string, ScoreRow>();
  for (const r of f.rows) if (r.known && r.value !== null && r.value >= 0.5 && r.points > 0 && !qualifying.has(r.id)) qualifying.set(r.id, r);
  const q = (id: string) => qualifying.has(id);
  const sentences: string[] = [];

  // 1. The state of its web presence.
  if (f.state === "social") sentences.push(t("Its only web presence is a social page."));
  else if (f.state === "none") sentences.push(t("It lists no website."));
  else if (f.state === "down") {
    if (f.placeholder) sentences.push(t("Its homepage is only a placeholder page."));
    else {
      const detail = f.rows.find((r) => r.id === "reachable")?.detail ?? "";
      sentences.push(t("Its website didn’t load when checked: {0}.", inSentence(detail)));
    }
  } else if (f.state === "unchecked") sentences.push(t("Its website hasn’t been checked yet."));

  // 2. What its website shows.
  const shows: string[] = [];
  if (q("https")) shows.push(t("no HTTPS"));
  if (q("mobile")) shows.push(t("no mobile viewport tag"));
  if (q("booking")) shows.push(t("no online booking"));
  if (q("freshness")) {
    const year = f.copyrightYear;
    const old = year !== null && new Date(now).getFullYear() - year >= SCORING.freshness.oldFooterYears;
    shows.push(old ? t("a © {0} footer", year) : t("no recent changes"));
  }
  if (q("stack")) shows.push(t("an outdated platform"));
  if (q("meta")) shows.push(t("missing search basics"));
  if (q("speed")) shows.push(t("a slow homepage"));
  if (q("email")) shows.push(t("a weak email setup"));
  if (q("analytics")) shows.push(t("no analytics"));
  if (shows.length) sentences.push(t("Its website shows {0}.", joinList(shows)));

  // 3. What its listing lacks.
  const missing: string[] = [];
  if (q("hours")) missing.push(t("opening hours"));
  if (q("phone")) missing.push(t("a phone number"));
  if (q("address")) missing.push(t("a street address"));
  if (missing.length) sentences.push(t("Its listing is missing {0}.", joinList(missing)));

  // 4. Its reviews.
  const count = typeof b.reviewCount === "number" && Number.isFinite(b.reviewCount) ? b.reviewCount : null;
  const rated = typeof b.rating === "number" && Number.isFinite(b.rating) ? formatNumber(b.rating, 1) : "";
  const reviewed = b.source === "google" && count !== null;
  const reviewsQualify = reviewed && (q("reviews") || q("rating"));
  if (reviewsQualify) {
    if (count === 0) sentences.push(t("It has no reviews yet."));
    else if (q("reviews") && q("rating")) sentences.push(tn(count!, "It’s rated {1}★ from only {0} review.", "It’s rated {1}★ from only {0} reviews.", rated));
    else if (q("rating")) sentences.push(t("It’s rated {0}★, below what most customers look for.", rated));
    else sentences.push(tn(count!, "It has only {0} review.", "It has only {0} reviews."));
  }

  const chain = f.chain ? (f.chain.sameName ? t("It may share one website with its other locations.") : t("It’s part of a chain, so head office may decide on its website.")) : null;
  if (sentences.length === 0) {
    const strong = reviewed
      ? t("Its listing, reviews and website look strong from what Brindlemoor could check.")
      : t("Its listing and website look complete from what Brindlemoor could check. Ratings and reviews aren’t available here — check them before ranking it.");
    return chain ? `${strong} ${chain}` : strong;
  }
  if (chain) sentences.push(chain);

  // 6. What to lead with.
  const firstWithPoints = f.rows.find((r) => r.known && r.points > 0);
  const reviewProgram = t("Lead with a review program: more recent reviews from happy customers.");
  let lead: string;
  if (reviewsQualify && firstWithPoints && (firstWithPoints.id === "reviews" || firstWithPoints.id === "rating")) lead = reviewProgram;
  else if (f.state === "none" || f.state === "social" || f.state === "down" || q("mobile") || q("https")) lead = t("Lead with a fast, mobile-friendly website.");
  else if (q("booking")) lead = t("Lead with online booking.");
  else if (WEB_FINDINGS.some(q)) lead = t("Lead with a website refresh.");
  else if (f.state === "unchecked") lead = t("Run the website audit before you pitch it.");
  else if (reviewsQualify) lead = reviewProgram;
  else lead = t("Lead with a listing clean-up: hours, phone and website on maps and directories.");
  sentences.push(lead);
  return sentences.join(" ");
}
