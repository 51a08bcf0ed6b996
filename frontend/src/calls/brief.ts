// The call brief: what to say when phoning one business, in the order the
// call goes — the opening line, up to three talking points, the objections
// most likely heard with their answers, the offer to pitch with its price,
// and how to close. Worked out from the workspace each time it is shown.

import { lang, localeFor, t } from "../i18n/i18n.ts";
import type { OfferRecord } from "../offers/types.ts";
import { priceText } from "../offers/quotes.ts";
import { leadOf } from "../pipeline/lead.ts";
import { hasFullProfile } from "../report/stats.ts";
import type { BusinessRecord } from "../scan/records.ts";
import { auditFor, businessKind, normaliseScoring } from "../scoring/index.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import { contactOf, firstNameOf, type Contact } from "./contact.ts";
import { gapSentence } from "./gap.ts";
import { goalFor, offerFor, priceWords } from "./pitch.ts";
import { pointsOf, type Point } from "./points.ts";
import { sampleGapSentence, sampleGoal } from "./sample.ts";

export interface Objection {
  q: string;
  a: string;
}

export interface CallBrief {
  opener: string;
  points: Point[];
  objections: Objection[];
  offer: OfferRecord | null;
  offerWhy: string;
  offerPrice: string;
  offerTerms: string | null;
  close: string;
  contact: Contact;
}

export interface BriefContext {
  now: number;
  /** The branding's agency name, else the workspace's name. */
  agency: string;
  currency: string;
  /** When the latest real e-mail to the business was sent, or null. */
  lastSentAt: number | null;
}

const MAX_OBJECTIONS = 3;

/** The current member's first name as the caller says it, or "your name" for the user to fill in. */
function callerName(doc: WorkspaceDoc): string {
  const me = doc.members.find((m) => m.id === doc.meId) as { name?: unknown } | undefined;
  return firstNameOf(me?.name) || t("your name");
}

export function greeting(contact: Contact, caller: string, agency: string): string {
  return contact.firstName ? t("Hi {0}, it’s {1} from {2}.", contact.firstName, caller, agency) : t("Hi, it’s {0} from {1}.", caller, agency);
}

function shortDate(ms: number): string {
  return new Intl.DateTimeFormat(localeFor(lang.value), { month: "short", day: "numeric" }).format(ms);
}

function opener(hello: string, stage: string | undefined, gap: string, lastSentAt: number | null): string {
  if (stage === "proposal") return `${hello} ${t("I’m following up on the proposal I sent over — did you get a chance to look at it?")}`;
  const parts = [hello];
  if (lastSentAt !== null) parts.push(t("I emailed you on {0} — I’ll keep this short.", shortDate(lastSentAt)));
  parts.push(gap, t("Do you have two minutes?"));
  return parts.join(" ");
}

interface ObjectionInput {
  points: readonly Point[];
  imported: boolean;
  sample: boolean;
  hasSite: boolean;
  priceAnswer: string | null;
  email: string | undefined;
}

function objections(o: ObjectionInput): Objection[] {
  const headlinePoint = o.imported ? o.points.find((p) => p.key !== "website" && p.key !== "phone") : o.points[0];
  const headline = headlinePoint?.detail ?? "";
  const out: Objection[] = [{
    q: t("“We already work with someone.”"),
    a: headline
      ? t("Totally fair — I’m not asking you to switch. Can I send you a free one-page audit anyway? The headline: {0}.", headline)
      : t("Totally fair — I’m not asking you to switch. Can I send you a free one-page audit anyway?"),
  }];
  if (!o.hasSite) {
    out.push({
      q: t("“People find us anyway.”"),
      a: o.sample
        ? t("That’s great — and they’re finding you through Google. A simple site with booking catches the ones who check before they call.")
        : t("That’s great — a simple site with booking catches the people who check online before they call."),
    });
  }
  out.push({ q: t("“What does it cost?”"), a: o.priceAnswer ?? t("It depends on what you need — let me send two options with prices after this call.") });
  out.push({
    q: t("“Just send me an email.”"),
    a: o.email
      ? t("Happy to. I’ll send the three numbers we just talked about to {0}. Can I call you Thursday to go through them?", o.email)
      : t("Happy to — what’s the best address? I’ll send a short summary today and call you Thursday to go through it."),
  });
  return out.slice(0, MAX_OBJECTIONS);
}

/** The brief for calling one business. */
export function callBrief(doc: WorkspaceDoc, b: BusinessRecord, ctx: BriefContext): CallBrief {
  const kind = businessKind(b);
  const imported = kind === "import";
  const sample = kind === "sample" && hasFullProfile(b);
  const settings = normaliseScoring(doc.scoring);
  const { points, gapKey } = pointsOf(b, settings.weights, auditFor(doc, b), ctx.now, sample);
  const contact = contactOf(b);
  const stage = leadOf(b)?.stage;
  const gap = sample ? sampleGapSentence(b, gapKey) : gapSentence({ b, imported, gapKey });
  const goal = sample ? sampleGoal(b, gapKey) : goalFor(points[0]?.id || points[0]?.key || "website");
  const offer = offerFor(Array.isArray(doc.offers) ? doc.offers : [], goal);
  const price = offer ? priceWords(offer, ctx.currency) : null;
  const hasSite = typeof b.website === "string" && b.website.trim() !== "";
  return {
    opener: opener(greeting(contact, callerName(doc), ctx.agency), stage, gap, ctx.lastSentAt),
    points,
    objections: objections({ points, imported, sample, hasSite, priceAnswer: price?.answer ?? null, email: contact.email }),
    offer,
    offerWhy: t("Fits its biggest gap: {0}.", points[0] ? points[0].label.toLowerCase() : t("website")),
    offerPrice: offer ? priceText(offer, lang.value, ctx.currency) : "",
    offerTerms: price?.terms ?? null,
    close: stage === "proposal" ? t("Ask what’s holding the decision, and for a date to decide by.") : t("Ask for 15 minutes this week to walk them through the free audit."),
    contact,
  };
}
