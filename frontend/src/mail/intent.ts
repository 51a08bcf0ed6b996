// What a reply wants, from its subject and its own words: to unsubscribe,
// not now, interested, a question, or nothing in particular. The
// expressions hold several languages, so a word's start is "not after a
// letter, digit or underscore" in any script: "\b" only knows ASCII and
// would never see "ça me va" or "ótimo" after a space.
//
// Only the reply's own text counts. A reply that quotes our outreach quotes
// its footer ("Reply “unsubscribe”…"), and unsubscribe is tested first: the
// quoted lines, the "On … wrote:" tail and our footer are dropped before
// anything is tested.

import { t, translate } from "../i18n/i18n.ts";
import { FOOTER_LINE, withoutComplianceFooter } from "./footer.ts";
import type { MailInsight, MailIntent } from "./records.ts";

const START = "(?<![\\p{L}\\p{N}_])";

function words(alternatives: string): RegExp {
  return new RegExp(`${START}(?:${alternatives})`, "iu");
}

/** Tested in this order; the first that matches the text or the subject wins. */
const INTENTS: ReadonlyArray<readonly [MailIntent, RegExp]> = [
  ["unsubscribe", words("unsubscribe|remove me|stop emailing|opt.?out|désabonn|retirez|no me escrib|darse de baja|abmelden|austragen|descadastr|cancelar inscri|disiscriv|non scrivete")],
  ["not_now", words("not (?:right )?now|not interested|no thanks|maybe later|next (?:year|quarter|spring|month)|check back|locked in|under contract|pas (?:pour le moment|intéress)|plus tard|no (?:estamos|me) interesa|más adelante|kein interesse|später|não (?:temos|tenho) interesse|mais tarde|non (?:siamo|sono) interessat|più avanti")],
  ["interested", words("interested|sounds (?:good|great)|let'?s (?:talk|chat|do)|book|schedule|call (?:me|us)|available|works for (?:me|us)|go ahead|signed|count us in|intéress|ça me va|parfait|disponible|me interesa|perfecto|hablemos|interessiert|klingt gut|gerne|tenho interesse|ótimo|vamos|interessat|perfetto|sentiamoci")],
  ["question", new RegExp(`\\?|${START}(?:how much|what (?:does|would)|do you|can you|could you|combien|est-ce que|cuánto|wie viel|quanto)`, "iu")],
];

const GREETING = new RegExp(`^(?:hi|hello|hey|dear|bonjour|salut|hola|hallo|olá|ciao)(?![\\p{L}\\p{N}_])`, "iu");
const SUMMARY_MAX = 180;

/** The first line of a quoted tail, in the languages the intents read. */
// Bounded: a header is a line or two, and unbounded runs would backtrack on long lines.
const QUOTE_HEADER = /^[ \t]*(?:On|Le|El|Am|Em|Il)[ \t][^\n]{0,300}(?:\n[^\n]{0,300})?(?:wrote|a écrit|escribió|schrieb|escreveu|ha scritto)[^\n]{0,40}:[ \t]*$/imu;
const ORIGINAL_MESSAGE = /^[ \t]*-{2,}[ \t]*(?:Original Message|Message d’origine|Message d'origine|Mensaje original|Ursprüngliche Nachricht|Mensagem original|Messaggio originale)[ \t]*-{2,}/imu;

/** The sentence of our footer as its plain-text form carries it, in each language we write it in. */
const footerSentences = () => [FOOTER_LINE, translate("fr", FOOTER_LINE)];

/** The reply's own words in a plain-text body: no quoted tail, no ">" lines, no footer of ours. */
export function ownText(text: string): string {
  let own = text.replace(/\r\n?/g, "\n");
  for (const tail of [QUOTE_HEADER, ORIGINAL_MESSAGE]) {
    const m = tail.exec(own);
    if (m) own = own.slice(0, m.index);
  }
  own = own.split("\n").filter((line) => !/^[ \t]*>/.test(line)).join("\n");
  for (const sentence of footerSentences()) own = own.split(sentence).join(" ");
  return own;
}

/** Removes elements whose content is never the reply's words. Linear: an unclosed one runs to the end, as in a browser. */
function withoutHidden(html: string): string {
  const open = /<(script|style|head|title|blockquote)\b[^<>]*>|<!--/gi;
  let out = "";
  let at = 0;
  for (let m = open.exec(html); m; m = open.exec(html)) {
    out += html.slice(at, m.index);
    const end = m[0] === "<!--" ? closeOfComment(html, open.lastIndex) : closeOf(html, m[1]!.toLowerCase(), open.lastIndex);
    at = open.lastIndex = end;
    out += " ";
  }
  return out + html.slice(at);
}

function closeOfComment(html: string, from: number): number {
  const end = html.indexOf("-->", from);
  return end < 0 ? html.length : end + 3;
}

/** Where the element opened before `from` ends; quotes nest, so they are counted. */
function closeOf(html: string, name: string, from: number): number {
  const tag = new RegExp(`<(/?)${name}\\b[^<>]*>`, "gi");
  tag.lastIndex = from;
  let depth = 1;
  for (let m = tag.exec(html); m; m = tag.exec(html)) {
    if (m[1]) depth--;
    else if (name === "blockquote") depth++;
    if (depth === 0) return tag.lastIndex;
  }
  return html.length;
}

/**
 * The reply's own words in an HTML body, for classifying only: quotes and
 * marked footers go, then tags. Never shown, so a rough reading is enough.
 */
export function ownTextOfHtml(html: string): string {
  const text = withoutComplianceFooter(withoutHidden(html))
    .replace(/<br\s*\/?>|<\/(?:p|div|li|h[1-6]|tr)\s*>/gi, "\n")
    .replace(/<[^<>]*>/g, " ")
    .replace(/&nbsp;/gi, " ").replace(/&lt;/gi, "<").replace(/&gt;/gi, ">").replace(/&quot;/gi, '"').replace(/&#39;|&apos;/gi, "'").replace(/&amp;/gi, "&");
  return ownText(text);
}

function sentencesOf(text: string): string[] {
  return (text.match(/[^.!?]*[.!?]+|[^.!?]+$/g) ?? []).map((s) => s.trim()).filter(Boolean);
}

function summaryOf(intent: MailIntent, text: string, subject: string): string {
  const counted = sentencesOf(text).filter((s) => s.length > 12 && !GREETING.test(s));
  const chosen = (intent === "question" ? counted.find((s) => s.includes("?")) : undefined) ?? counted[0] ?? subject.trim();
  return chosen.length > SUMMARY_MAX ? `${chosen.slice(0, SUMMARY_MAX - 3)}…` : chosen;
}

/** The reply intent, a one-line summary and whether it needs the user, from the subject and the reply's text. */
export function analyzeMail(subject: string, text: string): MailInsight {
  const body = ownText(text ?? "").replace(/\s+/g, " ").trim();
  const subj = subject ?? "";
  const intent = INTENTS.find(([, re]) => re.test(body) || re.test(subj))?.[0] ?? "other";
  return { intent, summary: summaryOf(intent, body, subj), important: intent === "interested" || intent === "question" };
}

/** An intent as the mail list labels it. */
export function intentLabel(intent: MailIntent): string {
  switch (intent) {
    case "interested": return t("Interested");
    case "question": return t("Has a question");
    case "not_now": return t("Not right now");
    case "unsubscribe": return t("Wants to unsubscribe");
    default: return t("FYI");
  }
}
